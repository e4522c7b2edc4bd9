// lvcam grab and lvcam histogram against the simulated camera: the files
// they write, read back by Pillow, and what the settings do to them.
#include <filesystem>
#include <regex>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

using GrabTest = LvcamTest;

// Prints "W H MODE mean_b mean_g mean_r" of a picture.
constexpr char kDescribe[] = R"(
import sys
from PIL import Image, ImageStat
im = Image.open(sys.argv[1])
im.load()
fmt = im.format
rgb = im.convert("RGB")
r, g, b = ImageStat.Stat(rgb).mean
print(rgb.width, rgb.height, fmt, round(b), round(g), round(r))
)";

struct Picture {
  int width = 0, height = 0;
  std::string format;
  int blue = -1, green = -1, red = -1;
};

class PictureTest : public GrabTest {
 protected:
  Picture Describe(const std::string& path) {
    const auto r = Python(kDescribe, {path});
    EXPECT_EQ(r.exitCode, 0) << path << "\n" << r.err;
    Picture p;
    std::istringstream in(r.out);
    in >> p.width >> p.height >> p.format >> p.blue >> p.green >> p.red;
    return p;
  }
};

// Reads "mean levels of the last frame: blue B, green G, red R".
std::array<int, 3> PrintedMeans(const std::string& out) {
  std::smatch m;
  std::array<int, 3> means{-1, -1, -1};
  if (std::regex_search(out, m,
                        std::regex("mean levels of the last frame: blue (\\d+), green (\\d+), "
                                   "red (\\d+)"))) {
    means = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
  }
  return means;
}

// Catches the README's first command doing nothing useful: with no options
// grab takes 30 frames, writes the last as JPEG in the working directory,
// says where, and reports means that match the picture.
TEST_F(PictureTest, DefaultGrabWritesTheLastFrameAsJpeg) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const auto r = Lvcam({"grab"});
  ASSERT_EXIT_CODE(r, 0);
  const std::string file = Path("frame-0030.jpg");
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex("grabbed 30 frames of 1920x1080 in \\d+\\.\\d\\d s by "
                                          "the camera's clock: \\d+\\.\\d frames per "
                                          "second, \\d+ dropped\n")))
      << r.out;
  EXPECT_NE(r.out.find("wrote " + file + "\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(file));
  const Picture p = Describe(file);
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(p.format, "JPEG");
  const auto means = PrintedMeans(r.out);
  // A test scene, not a black or white frame; the JPEG keeps the means.
  EXPECT_GT(p.green, 5);
  EXPECT_LT(p.green, 250);
  EXPECT_NEAR(p.blue, means[0], 3);
  EXPECT_NEAR(p.green, means[1], 3);
  EXPECT_NEAR(p.red, means[2], 3);
  // Only the last frame was saved.
  EXPECT_EQ(std::distance(fs::directory_iterator(Scratch()), fs::directory_iterator()), 2)
      << "frame-0030.jpg and home only: settings for one run make no configuration";
}

// Catches a format bit mapped to the wrong writer or extension, --every
// saving the wrong frames, --resolution not reaching the stream, or the
// lossless formats disagreeing about the pixels.
TEST_F(PictureTest, EveryKthFrameInEveryFormatAtTheChosenResolution) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const auto r = Lvcam({"grab", "--frames", "4", "--every", "2", "--formats", "tif,png,bmp,jpg",
                        "--resolution", "1", "--out", Path("pictures/new")});
  ASSERT_EXIT_CODE(r, 0);
  for (const char* frame : {"frame-0002", "frame-0004"}) {
    const std::string base = Path("pictures/new/") + frame;
    const std::pair<const char*, const char*> formats[] = {
        {".jpg", "JPEG"}, {".bmp", "BMP"}, {".png", "PNG"}, {".tif", "TIFF"}};
    for (const auto& [extension, format] : formats) {
      EXPECT_NE(r.out.find("wrote " + base + extension), std::string::npos) << r.out;
      const Picture p = Describe(base + extension);
      EXPECT_EQ(p.width, 1280) << base << extension;
      EXPECT_EQ(p.height, 720) << base << extension;
      EXPECT_EQ(p.format, format);
    }
    const auto same = Python(R"(
import sys
from PIL import Image, ImageChops
png = Image.open(sys.argv[1] + ".png").convert("RGB")
for other in (".bmp", ".tif"):
    diff = ImageChops.difference(png, Image.open(sys.argv[1] + other).convert("RGB"))
    assert diff.getbbox() is None, other + " differs from the PNG"
jpg = Image.open(sys.argv[1] + ".jpg").convert("RGB")
error = sum(ImageChops.difference(png, jpg).convert("L").getdata()) / (png.width * png.height)
assert error < 8, error
print("ok")
)",
                             {base});
    EXPECT_EXIT_CODE(same, 0);
  }
  EXPECT_FALSE(fs::exists(Path("pictures/new/frame-0001.jpg")));
  EXPECT_FALSE(fs::exists(Path("pictures/new/frame-0003.jpg")));
}

struct SizeCase {
  std::vector<std::string> args;
  int width, height;
};

// Catches the region of interest not cropping what is saved, or the
// enlarged save (the camera's own, deferred to the decode) writing the
// frame size or nothing.
TEST_F(PictureTest, RegionOfInterestAndEnlargedSaves) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const SizeCase cases[] = {
      {{"--roi", "100,50,320,240"}, 320, 240},
      {{"--enlarge"}, 3264, 1836},
      {{"--roi", "8,8,64,32", "--enlarge"}, 3264, 1836},
  };
  int run = 0;
  for (const auto& c : cases) {
    const std::string out = Path("run" + std::to_string(run++));
    std::vector<std::string> args = {"grab", "--frames", "3", "--formats", "png", "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    ASSERT_EXIT_CODE(r, 0);
    const Picture p = Describe(out + "/frame-0003.png");
    EXPECT_EQ(p.width, c.width) << c.args[0];
    EXPECT_EQ(p.height, c.height) << c.args[0];
  }
}

// Catches settings that never reach the picture: a longer exposure, a
// brighter gamma curve, a narrower stretch and the camera's own exposure
// control (from a short exposure) must each brighten the saved frame.
TEST_F(PictureTest, SettingsReachThePicture) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--exposure", "1"}, {"--exposure", "30"}},
      {{"--gamma", "40"}, {"--gamma", "150"}},
      {{"--stretch", "0,255"}, {"--stretch", "0,128"}},
      {{"--exposure", "1"}, {"--auto-exposure", "on"}},
  };
  int run = 0;
  for (const auto& [dark, bright] : cases) {
    int green[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string out = Path("run" + std::to_string(run++));
      std::vector<std::string> args = {"grab", "--frames", "5", "--formats", "png", "--out", out};
      const auto& extra = i == 0 ? dark : bright;
      args.insert(args.end(), extra.begin(), extra.end());
      ASSERT_EXIT_CODE(Lvcam(args), 0);
      green[i] = Describe(out + "/frame-0005.png").green;
    }
    EXPECT_GT(green[1], green[0] + 10) << dark[0] << " " << dark[1] << " vs " << bright[1];
  }
}

// Catches --flip not reaching the decode: every row of the scene starts
// with black and white cells (the frame number), which a mirrored picture
// shows at its right edge.
TEST_F(PictureTest, FlipMirrorsThePicture) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  for (const char* mode : {"0", "1", "2", "3"}) {
    const std::string out = Path(std::string("flip") + mode);
    ASSERT_EXIT_CODE(
        Lvcam({"grab", "--frames", "2", "--flip", mode, "--formats", "png", "--out", out}), 0);
    const auto r = Python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
px = im.load()
def cells(x):
    return sum(1 for y in range(im.height)
               if max(px[x, y]) < 10 or min(px[x, y]) > 245) / im.height
print("right" if cells(im.width - 1) > 0.95 and cells(0) < 0.5 else
      "left" if cells(0) > 0.95 and cells(im.width - 1) < 0.5 else "unclear")
)",
                          {out + "/frame-0002.png"});
    EXPECT_EQ(r.out, (mode[0] - '0') % 2 == 1 ? "right\n" : "left\n") << "flip " << mode;
  }
}

// Catches the flat field not being taken from the first frame or not
// applied: a frame divided by itself comes out as its channel means, apart
// from the scene's black and white frame-number cells (0 stays 0, 255 stays).
TEST_F(PictureTest, FlatFieldFromTheFirstFrameEvensItOut) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  ASSERT_EXIT_CODE(Lvcam({"grab", "--frames", "1", "--flat-field-from-first", "--formats", "png"}),
                   0);
  ASSERT_EXIT_CODE(Lvcam({"grab", "--frames", "1", "--formats", "png", "--out", "plain"}), 0);
  const auto r = Python(R"(
import sys
from PIL import Image
def even(path):
    shares = []
    for band in Image.open(path).convert("RGB").split():
        values = sorted(band.getdata())
        median = values[len(values) // 2]
        shares.append(sum(1 for v in values if abs(v - median) <= 3) / len(values))
    return min(shares)
corrected, plain = even(sys.argv[1]), even(sys.argv[2])
assert corrected > 0.85, corrected
assert plain < 0.3, plain
print("ok")
)",
                        {Path("frame-0001.png"), Path("plain/frame-0001.png")});
  EXPECT_EXIT_CODE(r, 0);
}

// Catches grab's settings staying in the stored configuration (the library
// saves the current set as it exits) and the stored region of interest
// being lost when the stream starts (starting it switches the region off).
TEST_F(PictureTest, GrabKeepsStoredSettingsAndUsesTheStoredRegion) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  ASSERT_EXIT_CODE(Lvcam({"set", "--exposure", "5", "--roi", "0,0,640,480"}), 0);
  const auto grab = Lvcam({"grab", "--frames", "2", "--formats", "png", "--gain", "60"});
  ASSERT_EXIT_CODE(grab, 0);
  const Picture p = Describe(Path("frame-0002.png"));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  const auto changed =
      Lvcam({"grab", "--frames", "2", "--exposure", "20", "--resolution", "1", "--white-balance"});
  ASSERT_EXIT_CODE(changed, 0);
  EXPECT_NE(changed.err.find("white balance: channel gains now "), std::string::npos)
      << changed.err;
  const auto info = Lvcam({"info"});
  const TextTable controls = FindTable(info.out, "CONTROL");
  const auto value = [&](const std::string& key) {
    const auto* row = controls.Row(key);
    return row != nullptr ? (*row)[1] : std::string("missing");
  };
  EXPECT_EQ(value("exposure"), "5.0") << info.out;
  EXPECT_EQ(value("gain"), "20");
  EXPECT_EQ(value("resolution"), "1920x1080");
  EXPECT_EQ(value("red_gain"), "50");
  EXPECT_EQ(value("blue_gain"), "50");
  const TextTable other = FindTable(info.out, "SETTING");
  const auto* roi = other.Row("region of interest");
  ASSERT_NE(roi, nullptr) << info.out;
  EXPECT_EQ((*roi)[1], "on (0,0 640x480)");
}

// Catches progress written into a log or a pipe (it is for terminals),
// lost frames that go unreported, and a rate that is not the camera's.
TEST_F(PictureTest, NoProgressOffATerminalAndLostFramesReported) {
  REQUIRE_CAMERA();
  // Every third frame is damaged: the library counts it as lost.
  env_["LUMENVISTA_SIM"] = "format=mjpg,corrupt=3";
  const auto r = Lvcam({"grab", "-n", "20", "-r", "1", "--stream-format", "mjpg"});
  ASSERT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.err, "") << "no progress, no notes";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m,
                                std::regex("grabbed 20 frames of 1280x720 in "
                                           "([0-9.]+) s by the camera's clock: "
                                           "([0-9.]+) frames per second, (\\d+) "
                                           "dropped")))
      << r.out;
  const double seconds = std::stod(m[1]), rate = std::stod(m[2]);
  EXPECT_GE(std::stoi(m[3]), 8) << r.out;
  EXPECT_NEAR(rate, 19.0 / seconds, 0.1 + 19.0 / seconds * 0.02) << r.out;
  // -v tells every frame and what was lost before it.
  const auto verbose = Lvcam({"grab", "-n", "3", "-v"});
  ASSERT_EXIT_CODE(verbose, 0);
  EXPECT_TRUE(std::regex_search(verbose.err,
                                std::regex("frame 3: sequence \\d+, mjpg, \\+\\d+\\.\\d ms, \\d+ "
                                           "dropped before it\n")))
      << verbose.err;
}

// Catches a stream that delivers nothing hanging grab, or ending it with
// success: every frame of this stream is damaged, so none is delivered.
TEST_F(PictureTest, NoFrameInTimeIsExitFive) {
  REQUIRE_CAMERA();
  env_["LUMENVISTA_SIM"] = "format=mjpg,corrupt=1";
  const auto r = Lvcam({"grab", "--frames", "3", "--timeout", "0.5"}, std::chrono::seconds(30));
  EXPECT_EXIT_CODE(r, 5);
  EXPECT_NE(r.err.find("no new frame from the camera in 0.5 s (after 0 frames)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("frame-0003.jpg")));
}

// Catches an unplug that grab only notices by its time-out (exit 5 after
// it) or reports as a failure of the library: the simulated camera
// unplugs itself as its stream starts (after its first frame, during the
// resume) and while it streams; grab ends with exit 6 at once and says
// which, keeping the frames it wrote.
TEST_F(PictureTest, AnUnplugEndsGrabAtOnceWithExitSix) {
  REQUIRE_CAMERA();
  const struct {
    const char* sim;
    const char* message;
  } cases[] = {
      {"fps=100,unplug=1", "the camera was unplugged as its stream started: "},
      {"fps=100,unplug=60", "the camera was unplugged while it streamed (after "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sim);
    env_["LUMENVISTA_SIM"] = c.sim;
    const auto start = std::chrono::steady_clock::now();
    const auto r = Lvcam({"grab", "-n", "1000", "--every", "10", "-r", "1", "--timeout", "30"},
                         std::chrono::seconds(60));
    EXPECT_EXIT_CODE(r, 6);
    EXPECT_NE(r.err.find("lvcam grab: " + std::string(c.message)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" is gone; plug it in again and run the command again"), std::string::npos)
        << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "the grab waited for its time-out";
  }
  EXPECT_TRUE(fs::exists(Path("frame-0010.jpg"))) << "the frames before the unplug were lost";
}

// Catches a full disk reported as a failure of the library (exit 1, a bare
// result code) rather than of a file: grab exits 4 naming the file that did
// not come out and the disk's reason, and lists the one that did.
TEST_F(PictureTest, FullDiskIsAFileFailureWithItsReason) {
  REQUIRE_CAMERA();
  REQUIRE_PRIVATE_MOUNTS();
  const std::string disk = Path("disk");
  fs::create_directory(disk);
  // Room for the JPEG of a 1920x1080 frame, not for its BMP.
  const auto r =
      PrivateMountShell("mount -t tmpfs -o size=700k tmpfs " + disk + " && {lvcam} grab --config " +
                        Config() + " -n 2 -f jpg,bmp -o " + disk + "/shot-%02d");
  EXPECT_EXIT_CODE(r, 4);
  EXPECT_EQ(r.err, "lvcam grab: cannot write " + disk + "/shot-02.bmp: No space left on device\n");
  EXPECT_EQ(r.out, "wrote " + disk + "/shot-02.jpg\n");
}

// Reads the histogram picture's panels (the four bands of panel grey,
// top to bottom): for each, the lowest and highest level that has a bar of
// the panel's colour (two pixels a level from the panel's left edge), and
// whether it has its name in its colour above it, count labels left of it
// and level labels below it.
constexpr char kPanels[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.width, im.height)
px = im.convert("RGB").load()
panel, text = (40, 40, 40), (200, 200, 200)
colours = [(220, 220, 220), (40, 90, 255), (40, 210, 40), (255, 40, 40)]
inside = {panel, (64, 64, 64)} | set(colours)
# A panel's rows are (nearly) all panel, grid or bar; text rows are not.
rows = [y for y in range(im.height) if sum(px[x, y] in inside for x in range(im.width)) >= 400]
bands = []
for y in rows:
    if bands and y == bands[-1][1] + 1:
        bands[-1][1] = y
    else:
        bands.append([y, y])
assert len(bands) == 4, bands
for (top, bottom), colour in zip(bands, colours):
    left = min(x for x in range(im.width) for y in (top, bottom) if px[x, y] in inside)
    columns = [x for x in range(im.width)
               if any(px[x, y] == colour for y in range(top, bottom + 1))]
    others = [c for c in colours if c != colour]
    assert not any(px[x, y] in others for x in range(im.width) for y in range(top, bottom + 1))
    def has(colour, xs, ys):
        return any(px[x, y] == colour for x in xs for y in ys)
    legend = has(colour, range(left, left + 100), range(max(0, top - 14), top))
    counts = has(text, range(0, left), range(top, bottom + 1))
    levels = has(text, range(left, im.width), range(bottom + 1, min(im.height, bottom + 16)))
    print((columns[0] - left) // 2 if columns else -1, (columns[-1] - left) // 2 if columns else -1,
          legend, counts, levels)
)";

// Catches a histogram picture with panels in the wrong order or colour,
// bars that do not match the frame's statistics, or panels without their
// name, counts scale or level axis.
TEST_F(PictureTest, HistogramPictureMatchesTheStatistics) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  for (const bool logarithmic : {false, true}) {
    std::vector<std::string> args = {"histogram", "-o", "hist.png"};
    if (logarithmic) args.push_back("--log");
    const auto r = Lvcam(args);
    ASSERT_EXIT_CODE(r, 0);
    EXPECT_NE(r.out.find("wrote " + Path("hist.png") + "\n"), std::string::npos) << r.out;
    const auto panels = Python(kPanels, {Path("hist.png")});
    ASSERT_EXIT_CODE(panels, 0);
    const auto lines = Lines(panels.out);
    ASSERT_EQ(lines.size(), 5u) << panels.out;
    EXPECT_EQ(lines[0].rfind("PNG ", 0), 0u) << lines[0];
    const char* const labels[4] = {"combined", "blue", "green", "red"};
    for (int p = 0; p < 4; ++p) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          r.out, m, std::regex(std::string(labels[p]) + " +levels (\\d+)\\.\\.(\\d+), mean")))
          << r.out;
      EXPECT_EQ(lines[1 + p], std::string(m[1]) + " " + std::string(m[2]) + " True True True")
          << labels[p] << (logarithmic ? " (log)" : "");
    }
  }
}

// Catches the extension of -o ignored (h3.jpg written as h3.jpg.png) or
// ".png" missing when the name has none, and a directory named as one
// not created.
TEST_F(PictureTest, HistogramNameChoosesTheFormat) {
  REQUIRE_CAMERA();
  REQUIRE_PILLOW();
  const std::pair<std::string, std::string> cases[] = {
      {"deep/dir/", "deep/dir/histogram.png"},
      {"levels", "levels.png"},
      {"h3.jpg", "h3.jpg"},
      {"h4.JPEG", "h4.JPEG"},
      {"h5.tif", "h5.tif"},
  };
  for (const auto& [out, file] : cases) {
    const auto r = Lvcam({"histogram", "-o", Path(out), "-n", "2"});
    ASSERT_EXIT_CODE(r, 0);
    EXPECT_NE(r.out.find("wrote " + Path(file) + "\n"), std::string::npos) << r.out;
    const Picture p = Describe(Path(file));
    EXPECT_EQ(p.width, 584) << file;
    EXPECT_EQ(p.format, file.find("jp") != std::string::npos || file.find("JP") != std::string::npos
                            ? "JPEG"
                        : file.find("tif") != std::string::npos ? "TIFF"
                                                                : "PNG")
        << file;
  }
  EXPECT_FALSE(fs::exists(Path("h3.jpg.png")));
  EXPECT_FALSE(fs::exists(Path("levels.png.png")));
  EXPECT_FALSE(fs::exists(Path("h4.jpg"))) << "the library's name must become the one asked for";
}

}  // namespace
}  // namespace lvcam_test
