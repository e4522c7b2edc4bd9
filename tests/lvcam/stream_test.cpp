// Frames leaving lvcam as a stream: picture names from patterns, frames
// on standard output, and clips recorded with lvcam record, each read back
// by ffprobe (FFmpeg's own reader) and Pillow.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

constexpr char kFfprobe[] = "/usr/bin/ffprobe";

#define REQUIRE_FFPROBE()                                                                    \
  do {                                                                                       \
    if (access(kFfprobe, X_OK) != 0) GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is missing"; \
  } while (0)

class StreamTest : public LvcamTest {
 protected:
  // Runs a shell command line in the scratch directory with this test's
  // environment; `{lvcam}` stands for the program, `{config}` for the
  // option that gives it this test's configuration.
  ProcessResult Shell(std::string command) {
    const std::pair<std::string, std::string> words[] = {{"{lvcam}", LvcamPath()},
                                                         {"{config}", "--config " + Config()}};
    for (const auto& [word, text] : words) {
      for (size_t at = command.find(word); at != std::string::npos; at = command.find(word)) {
        command.replace(at, word.size(), text);
      }
    }
    return RunProcess({"/bin/bash", "-c", command}, env_, Scratch(), std::chrono::seconds(120));
  }
  // What ffprobe says of a file, read with the demuxer's `options`: one
  // "key=value" line each of the codec, pixel format, size, frame rate,
  // frames and duration (in seconds).
  std::string Probe(const std::string& file, const std::string& options = "") {
    const auto r = Shell(std::string(kFfprobe) + " -v error " + options +
                         " -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames:"
                         "format=duration -of default=noprint_wrappers=1 '" +
                         file + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  static std::string Field(const std::string& probe, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(probe, m, std::regex(key + "=([^\n]*)"))) return "missing";
    return m[1];
  }
};

struct NameCase {
  std::vector<std::string> args;
  std::vector<std::string> files;  // relative to the scratch directory
  std::string format;              // Pillow's name
};

// Catches patterns whose frame field, width or extension is not what the
// files get, and the short options not reaching the camera.
TEST_F(StreamTest, PatternsNameThePictures) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const NameCase cases[] = {
      {{"-n", "3", "--every", "1", "-o", "shots/shot-%06d.png", "-r", "720p"},
       {"shots/shot-000001.png", "shots/shot-000002.png", "shots/shot-000003.png"},
       "PNG"},
      {{"-n", "2", "--every", "2", "-o", "run.2-%d.JPEG", "-r", "1280x720"},
       {"run.2-2.JPEG"},
       "JPEG"},
      {{"-n", "1", "-o", "100%%-%02d", "-f", "bmp", "-r", "1"}, {"100%-01.bmp"}, "BMP"},
      {{"-n", "2", "-o", "single.tiff", "-r", "1"}, {"single.tiff"}, "TIFF"},
      {{"-n", "12", "--every", "12", "-o", "dir/"}, {"dir/frame-0012.jpg"}, "JPEG"},
  };
  // A file name's directory must be there; only a directory is made.
  fs::create_directory(Path("shots"));
  for (const auto& c : cases) {
    std::vector<std::string> args = {"grab"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    ASSERT_EXIT_CODE(r, 0);
    for (const auto& file : c.files) {
      EXPECT_NE(r.out.find("wrote " + Path(file) + "\n"), std::string::npos) << r.out;
      const auto d = Python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.width, im.height)
)",
                            {Path(file)});
      EXPECT_EQ(d.out, c.format + (c.args.back() == "dir/" ? " 1920 1080\n" : " 1280 720\n"))
          << file;
    }
  }
  EXPECT_FALSE(fs::exists(Path("single.tiff.tif")));
  EXPECT_FALSE(fs::exists(Path("single.tif")));
}

// Catches frames on standard output that a player cannot read without
// being told their format, a pipe whose rate is not the camera's (a player
// takes 25 frames a second where none is given) or whose size is not the
// picture's, the wrong number of frames, or output mixed with the report.
// MJPG frames go out as they came, JPEG pictures that carry no rate (the
// reader is given -framerate); the others as YUV4MPEG2: 4:2:2 from the
// camera's YUY2 and UYVY, 4:4:4 from RGB24, at the camera's rate, or at
// the rate of the frames kept with --every.
TEST_F(StreamTest, FramesOnStandardOutputCarryTheirRate) {
  REQUIRE_CAMERA();
  REQUIRE_FFPROBE();
  const struct {
    std::string sim, args, reader, codec, pixels, rate;
  } cases[] = {
      {"format=mjpg", "-n 5 --stream-format mjpg", "-framerate 30", "mjpeg", "yuvj422p", "30/1"},
      {"format=yuy2", "-n 5", "", "rawvideo", "yuv422p", "30/1"},
      {"format=uyvy", "-n 5", "", "rawvideo", "yuv422p", "30/1"},
      {"format=rgb24", "-n 5", "", "rawvideo", "yuv444p", "30/1"},
      {"format=yuy2,fps=60", "-n 5", "", "rawvideo", "yuv422p", "60/1"},
      {"format=yuy2", "-n 10 --every 2", "", "rawvideo", "yuv422p", "15/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim + " " + c.args);
    env_["LUMENVISTA_SIM"] = c.sim;
    // Read from the pipe, as a player reads it.
    const auto piped = Shell("set -o pipefail; {lvcam} grab {config} " + c.args +
                             " -r 1 -o - 2>err.txt | " + kFfprobe + " -v error " + c.reader +
                             " -count_frames -show_entries stream=codec_name,pix_fmt,width,"
                             "height,r_frame_rate,nb_read_frames -of csv=p=0 -");
    EXPECT_EXIT_CODE(piped, 0);
    EXPECT_EQ(piped.out, c.codec + ",1280,720," + c.pixels + "," + c.rate + ",5\n") << piped.err;
    const std::string err = ReadFile(Path("err.txt"));
    EXPECT_NE(err.find("sent 5 frames to standard output"), std::string::npos) << err;
  }
  // A reader that leaves early ends the run without an error.
  const auto early = Shell(
      "{lvcam} grab {config} -n 100000 -o - 2>err.txt | head -c 100 >/dev/null; "
      "echo \"${PIPESTATUS[0]}\"");
  EXPECT_EQ(early.out, "0\n");
  EXPECT_NE(ReadFile(Path("err.txt")).find("standard output was closed"), std::string::npos);
}

// Catches grab losing frames when what it writes to stalls for a moment:
// a reader that stops for a fifth of a second (six frames at 30 a second)
// after the first frames leaves lvcam waiting on the pipe, and the frames
// that come meanwhile wait in the library's queue instead of replacing
// each other.
TEST_F(StreamTest, AReaderThatStallsLosesNoFrames) {
  REQUIRE_CAMERA();
  env_["LUMENVISTA_SIM"] = "format=mjpg,fps=30";
  const auto r = Shell(
      "{lvcam} grab {config} -n 40 --stream-format mjpg -o - 2>err.txt | python3 -c '"
      "import sys, time\n"
      "read = 0\n"
      "while True:\n"
      "    chunk = sys.stdin.buffer.read(65536)\n"
      "    if not chunk: break\n"
      "    read += len(chunk)\n"
      "    if read - len(chunk) < 200000 <= read: time.sleep(0.2)\n"
      "'");
  ASSERT_EXIT_CODE(r, 0);
  const std::string err = ReadFile(Path("err.txt"));
  EXPECT_NE(err.find("grabbed 40 frames"), std::string::npos) << err;
  EXPECT_NE(err.find(", 0 dropped\n"), std::string::npos) << err;
}

// Catches the README's pipes into an encoder making a clip at another
// rate than the camera's (25 frames a second, the encoder's guess, made
// 15 frames last 0.6 s): the decoded frames tell it themselves, MJPG
// frames with -framerate.
TEST_F(StreamTest, PipedFramesEncodeAtTheCamerasRate) {
  REQUIRE_CAMERA();
  REQUIRE_FFPROBE();
  const struct {
    std::string sim, grab, encoder;
  } cases[] = {
      {"format=yuy2", "", "/usr/bin/ffmpeg -i -"},
      {"format=mjpg", "--stream-format mjpg", "/usr/bin/ffmpeg -framerate 30 -i -"},
  };
  for (const auto& c : cases) {
    env_["LUMENVISTA_SIM"] = c.sim;
    fs::remove(Path("clip.mp4"));
    const auto encoded = Shell("{lvcam} grab {config} -q -n 15 -r 1 -o - " + c.grab + " | " +
                               c.encoder + " -v error -nostdin clip.mp4");
    ASSERT_EXIT_CODE(encoded, 0);
    const std::string probe = Probe("clip.mp4");
    EXPECT_EQ(Field(probe, "r_frame_rate"), "30/1") << c.sim << "\n" << probe;
    EXPECT_EQ(Field(probe, "nb_read_frames"), "15") << c.sim << "\n" << probe;
    EXPECT_NEAR(std::stod(Field(probe, "duration")), 0.5, 0.002) << c.sim << "\n" << probe;
  }
}

// Catches piped pictures that are not the ones grab saves: colours turned
// into YUV with another matrix or range than the one a reader of YUV4MPEG2
// takes (BT.601, studio range), blue and red swapped, or the camera's
// frames sent without the decode's settings (the gamma curve here). A
// replayed picture goes into a PNG file and down the pipe, which FFmpeg
// reads back (rounding accurately): within a level of the file from an
// RGB24 camera (4:4:4), and off by more than two only along colour edges,
// where 4:2:2 halves the colour, from a YUY2 camera.
TEST_F(StreamTest, PipedPicturesAreThePicturesGrabSaves) {
  REQUIRE_CAMERA();
  REQUIRE_FFPROBE();
  REQUIRE_PILLOW();
  const struct {
    std::string format;
    int largest;            // difference, in levels of 255
    double offByMoreThan2;  // the share of samples that are
  } cases[] = {{"rgb24", 1, 0.0}, {"yuy2", 60, 0.005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string replay = Path("replay-" + c.format);
    const auto made =
        Python(R"(
import sys
sys.path.insert(0, sys.argv[1])
import orientation_picture
orientation_picture.make(sys.argv[2], [sys.argv[3]])
)",
               {std::string(LUMENVISTA_SOURCE_DIR) + "/tests/support", replay, c.format});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    env_["LUMENVISTA_SIM"] = "replay=" + replay + ",format=" + c.format;
    const std::vector<std::string> settings = {"-n", "2", "-r", "720p", "--gamma", "60"};
    std::vector<std::string> args = {"grab", "-o", Path("saved.png")};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EXIT_CODE(Lvcam(args), 0);
    args = {"grab", "-o", "-"};
    args.insert(args.end(), settings.begin(), settings.end());
    const auto piped = Lvcam(args);
    ASSERT_EXIT_CODE(piped, 0);
    std::ofstream(Path("piped.y4m"), std::ios::binary)
        .write(piped.out.data(), static_cast<std::streamsize>(piped.out.size()));
    const auto read = Shell(
        "/usr/bin/ffmpeg -v error -y -i piped.y4m -frames:v 1 "
        "-vf scale=flags=accurate_rnd+full_chroma_int,format=rgb24 piped.png");
    ASSERT_EXIT_CODE(read, 0);
    const auto compared = Python(R"(
import sys
from PIL import Image, ImageChops
saved, piped = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
difference = ImageChops.difference(saved, piped)
counts = difference.histogram()
off = sum(counts[band * 256 + level] for band in range(3) for level in range(3, 256))
print(max(high for _, high in difference.getextrema()), off / sum(counts))
)",
                                 {Path("saved.png"), Path("piped.png")});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    std::istringstream numbers(compared.out);
    int largest = -1;
    double share = -1;
    ASSERT_TRUE(numbers >> largest >> share) << compared.out;
    EXPECT_LE(largest, c.largest) << compared.out;
    EXPECT_LE(share, c.offByMoreThan2) << compared.out;
  }
}

// Reads "recorded N frames of WxH ... in S s: R frames per second, D dropped".
struct Recorded {
  int frames = -1, dropped = -1;
  double seconds = -1;
};
Recorded ParseRecorded(const std::string& out) {
  std::smatch m;
  Recorded r;
  if (std::regex_search(out, m,
                        std::regex("recorded (\\d+) frames of .* in ([0-9.]+) s: [0-9.]+ frames "
                                   "per second, (\\d+) dropped"))) {
    r.frames = std::stoi(m[1]);
    r.seconds = std::stod(m[2]);
    r.dropped = std::stoi(m[3]);
  }
  return r;
}

// Catches clips that FFmpeg cannot read, with another frame count or size
// than lvcam reports, a length that is not the time asked for (within a
// frame), MJPG frames decoded and encoded again instead of copied, and
// lost frames shifting the rest (the clip is timed by the camera's clock),
// or a clip cut short by frames lost at its end.
TEST_F(StreamTest, RecordedClipsReadBackByFfprobe) {
  REQUIRE_CAMERA();
  REQUIRE_FFPROBE();
  const struct {
    std::string sim;
    std::vector<std::string> args;
    std::string file, codec;
    double seconds;
    bool lossy;  // frames are lost on the way
  } cases[] = {
      {"format=mjpg,fps=30", {"--stream-format", "mjpg"}, "copy.mkv", "mjpeg", 2.0, false},
      {"format=yuy2,fps=30", {}, "encoded.avi", "mjpeg", 1.0, false},
      {"format=yuy2,fps=30", {"--codec", "ffv1"}, "lossless.mkv", "ffv1", 1.0, false},
      {"format=mjpg,fps=30,corrupt=3", {"--stream-format", "mjpg"}, "gaps.mkv", "mjpeg", 2.0, true},
      // Every other frame lost: the last one inside the second is.
      {"format=mjpg,fps=30,corrupt=2",
       {"--stream-format", "mjpg"},
       "halves.mkv",
       "mjpeg",
       1.0,
       true},
  };
  for (const auto& c : cases) {
    env_["LUMENVISTA_SIM"] = c.sim;
    std::vector<std::string> args = {"record", "-r",  "1", "--seconds", std::to_string(c.seconds),
                                     "-o",     c.file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    ASSERT_EXIT_CODE(r, 0);
    const Recorded rec = ParseRecorded(r.out);
    ASSERT_GT(rec.frames, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + Path(c.file) + "\n"), std::string::npos) << r.out;
    const std::string probe = Probe(Path(c.file));
    EXPECT_EQ(Field(probe, "codec_name"), c.codec) << c.file << "\n" << probe;
    EXPECT_EQ(Field(probe, "width"), "1280");
    EXPECT_EQ(Field(probe, "height"), "720");
    EXPECT_EQ(Field(probe, "nb_read_frames"), std::to_string(rec.frames)) << c.file;
    const double duration = std::stod(Field(probe, "duration"));
    EXPECT_NEAR(duration, c.seconds, 1.0 / 30 + 0.002) << c.file << "\n" << probe;
    // Matroska keeps how long the last frame lasts: a clip whose last
    // frames were lost (or a slow build missed) still lasts the time asked.
    // AVI counts frames, so there a lost last frame shortens the clip.
    if (c.file.find(".mkv") != std::string::npos) {
      EXPECT_GE(duration, c.seconds - 0.002) << c.file << "\n" << probe;
    }
    EXPECT_NEAR(rec.seconds, duration, 0.006) << c.file;  // printed to the hundredth
    if (c.lossy) {
      EXPECT_GT(rec.dropped, 0) << r.out;
      EXPECT_LT(rec.frames, static_cast<int>(c.seconds * 30 * 0.8)) << r.out;
    }
  }
  // The camera's MJPG frames leave out their Huffman tables; an encoder
  // would write them, so a copied frame has none. The marker is looked for
  // on byte boundaries (each byte's hex follows a space), not in the
  // middle of two bytes' digits, where the picture's data can put it.
  const auto copied = Shell(
      "/usr/bin/ffmpeg -v error -i copy.mkv -c copy -frames:v 1 -f mjpeg "
      "first.jpg && od -An -tx1 -v first.jpg | tr -d '\\n' | grep -c ' ff c4'");
  EXPECT_EQ(copied.out, "0\n") << copied.err;
  // Matroska on standard output.
  env_["LUMENVISTA_SIM"] = "format=yuy2";
  const auto piped =
      Shell("{lvcam} record {config} -r 1 -n 6 -o - 2>/dev/null | " + std::string(kFfprobe) +
            " -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
            "-of csv=p=0 -");
  EXPECT_EXIT_CODE(piped, 0);
  EXPECT_EQ(piped.out, "mjpeg,6\n") << piped.err;
}

// Catches an encoder asked for frames it cannot take failing as a file
// that was not written (exit 4) without naming the stream's format: MJPG
// frames are not encoded again, which is a choice of the command line.
TEST_F(StreamTest, RecordSaysWhichFormatAnEncoderCannotTake) {
  REQUIRE_CAMERA();
  env_["LUMENVISTA_SIM"] = "format=mjpg";
  for (const char* codec : {"ffv1", "mjpeg"}) {
    const auto r = Lvcam(
        {"record", "-n", "2", "--stream-format", "mjpg", "--codec", codec, "-o", Path("clip.mkv")});
    EXPECT_EXIT_CODE(r, 2);
    EXPECT_NE(r.err.find("--codec " + std::string(codec) +
                         " encodes yuy2, uyvy or rgb24 frames; the camera streams mjpg"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(Path("clip.mkv")));
  }
}

// Catches a reader leaving treated as a failed write (exit 4, "cannot
// write a frame: Broken pipe"): record ends the clip there, as grab does.
TEST_F(StreamTest, RecordToAPipeEndsWhenTheReaderLeaves) {
  REQUIRE_CAMERA();
  const auto early = Shell(
      "{lvcam} record {config} -r 1 --seconds 60 -o - 2>err.txt | head -c 100 >/dev/null; "
      "echo \"${PIPESTATUS[0]}\"");
  const std::string err = ReadFile(Path("err.txt"));
  EXPECT_EQ(early.out, "0\n") << err;
  EXPECT_NE(err.find("note: standard output was closed after"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
}

// Catches "wrote" for a clip the disk cut short, and a cut clip said to
// hold frames it does not: on a full disk record exits 4 and says how many
// frames the kept file holds (as ffprobe counts them), or removes a file
// that holds none.
TEST_F(StreamTest, RecordOnAFullDiskSaysWhatTheClipHolds) {
  REQUIRE_CAMERA();
  REQUIRE_FFPROBE();
  REQUIRE_PRIVATE_MOUNTS();
  env_["LUMENVISTA_SIM"] = "format=mjpg,fps=30";
  for (const char* size : {"400k", "8k"}) {
    const std::string disk = Path(std::string("disk-") + size);
    fs::create_directory(disk);
    const std::string clip = disk + "/clip.mkv";
    const auto r = PrivateMountShell(
        "mount -t tmpfs -o size=" + std::string(size) + " tmpfs " + disk + " && { {lvcam} record " +
        "--config " + Config() + " -r 1 --stream-format mjpg --seconds 3 -o " + clip +
        "; echo rc=$?; " + kFfprobe +
        " -v quiet -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + clip +
        " || echo absent; }");
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    std::smatch m;
    if (std::regex_search(r.out, m,
                          std::regex("kept " + clip +
                                     ", cut short: (\\d+) of the (\\d+) frames "
                                     "recorded \\([0-9.]+ s\\)\nrc=4\n(\\d+)\n"))) {
      EXPECT_EQ(m[1], m[3]) << r.out;
      EXPECT_LT(std::stoi(m[1]), std::stoi(m[2])) << r.out;
      EXPECT_STREQ(size, "400k") << r.out;
    } else {
      EXPECT_EQ(r.out, "removed " + clip + ": no whole frame reached it\nrc=4\nabsent\n");
      EXPECT_STREQ(size, "8k") << r.out;
    }
  }
}

}  // namespace
}  // namespace lvcam_test
