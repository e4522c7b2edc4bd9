// Which way up lvcam's pictures come out: the simulated camera replays an
// upright picture with a red band along its top and a colour of its own in
// each corner (tests/support/orientation_picture.py), as MJPG and as YUY2,
// and every way a picture leaves lvcam (files of every format, frames down
// a pipe, clips, the web view, the terminal) must show it as the camera
// sent it, turned only by --flip.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

// Every script starts so: argv[1] is the directory of the picture's module.
constexpr char kPrelude[] = R"(
import sys
sys.path.insert(0, sys.argv[1])
import orientation_picture as picture
)";

// Prints the orientation of each file named.
constexpr char kJudgeFiles[] = R"(
for path in sys.argv[2:]:
    print(picture.orientation_of_file(path))
)";

constexpr const char* kFormats[] = {"yuy2", "mjpg"};
constexpr char kFfmpeg[] = "/usr/bin/ffmpeg";

class OrientationTest : public LvcamTest {
 protected:
  void SetUp() override {
    LvcamTest::SetUp();
    if (IsSkipped()) return;
    REQUIRE_CAMERA();
    REQUIRE_PILLOW();
    const auto r = Script(R"(
picture.make(sys.argv[2] + "/yuy2", ["yuy2"])
picture.make(sys.argv[2] + "/mjpg", ["mjpg"])
)",
                          {Path("replay")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The simulated camera replays the picture in `format` (from the first
  // change of resolution on, as the camera's stream starts in YUY2).
  void Replay(const std::string& format) {
    env_["LUMENVISTA_SIM"] = "replay=" + Path("replay/" + format) + ",format=" + format;
  }

  // Runs a script after kPrelude with lvcam's environment; `args` follow
  // the module's directory.
  ProcessResult Script(const std::string& body, const std::vector<std::string>& args,
                       std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::vector<std::string> argv = {PillowPython(), "-c", std::string(kPrelude) + body,
                                     std::string(LUMENVISTA_SOURCE_DIR) + "/tests/support"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, env_, Scratch(), timeout);
  }

  // The orientation of each file, in order.
  std::vector<std::string> Judge(const std::vector<std::string>& paths) {
    const auto r = Script(kJudgeFiles, paths);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }

  // The first picture of what lvcam sent down a pipe (YUV4MPEG2, or JPEG
  // pictures from an MJPG camera) as FFmpeg reads it, kept as NAME.png;
  // its path.
  std::string PipedPicture(const std::string& bytes, const std::string& name) {
    WriteFile(Path(name), bytes);
    const auto r = RunProcess(
        {kFfmpeg, "-v", "error", "-i", Path(name), "-frames:v", "1", Path(name + ".png")}, {},
        Scratch(), std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Path(name + ".png");
  }
};

#define REQUIRE_FFMPEG()                                                                    \
  do {                                                                                      \
    if (!fs::exists(kFfmpeg)) GTEST_SKIP() << "ffmpeg is missing (it reads the pipe back)"; \
  } while (0)

// Catches the decoded paths turning the picture over (the decode's default
// flip meeting writers that take the first memory row as the bottom):
// grab's files in every format, the camera's own enlarged save and the
// pipe, decoded (YUV4MPEG2 from YUY2) and passed through (MJPG), must all
// be the picture as the camera sent it.
TEST_F(OrientationTest, GrabFilesAndPipesShowThePictureUpright) {
  REQUIRE_FFMPEG();
  for (const std::string format : kFormats) {
    Replay(format);
    const std::string dir = Path("files-" + format);
    ASSERT_EXIT_CODE(Lvcam({"grab", "-n", "3", "-r", "720p", "-f", "jpg,png,bmp,tif", "-o", dir}),
                     0);
    // The camera's own save, made inside the decode.
    const std::string enlarged = Path("enlarged-" + format);
    ASSERT_EXIT_CODE(
        Lvcam({"grab", "-n", "2", "-r", "720p", "--enlarge", "-f", "png", "-o", enlarged}), 0);
    const auto piped = Lvcam({"grab", "-n", "2", "-r", "720p", "-o", "-"});
    ASSERT_EXIT_CODE(piped, 0);
    const std::vector<std::string> paths = {
        dir + "/frame-0003.jpg",      dir + "/frame-0003.png",
        dir + "/frame-0003.bmp",      dir + "/frame-0003.tif",
        enlarged + "/frame-0002.png", PipedPicture(piped.out, "pipe-" + format)};
    const auto seen = Judge(paths);
    ASSERT_EQ(seen.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(seen[i], "upright") << paths[i];
  }
}

// Catches a scene without its orientation mark, or one a person could read
// the wrong way: the simulated camera's own pictures, raw and as MJPG, and
// the README's picture of it show their corners' colours where the scene
// puts them, and --flip moves them.
TEST_F(OrientationTest, TheScenesMarkShowsWhichWayUpAPictureIs) {
  const struct {
    const char* sim;
    std::vector<std::string> args;
    const char* way;
  } cases[] = {
      {"", {"--flip", "none"}, "upright"},
      {"", {"--flip", "both"}, "both"},
      {"format=mjpg", {"-r", "720p", "--flip", "mirror"}, "mirrored"},
      {"format=mjpg", {"-r", "720p", "--flip", "upside-down"}, "upside-down"},
  };
  std::vector<std::string> paths, expected;
  for (const auto& c : cases) {
    env_["LUMENVISTA_SIM"] = c.sim;
    const std::string file = Path("scene" + std::to_string(paths.size()) + ".png");
    std::vector<std::string> args = {"grab", "-n", "2", "-o", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EXIT_CODE(Lvcam(args), 0);
    paths.push_back(file);
    expected.push_back(c.way);
  }
  paths.push_back(std::string(LUMENVISTA_SOURCE_DIR) + "/docs/frame.png");
  expected.push_back("upright");
  const auto r = Script(R"(
for path in sys.argv[2:]:
    print(picture.scene_orientation_of_file(path))
)",
                        paths);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out), expected);
}

// Catches --flip turning something other than the camera's picture, or a
// kept flip meaning something else than the same word given for one run:
// each word gives exactly its turn of the picture, in files and down the
// pipe, and `set --flip` keeps the same turn for the next grab.
TEST_F(OrientationTest, FlipTurnsThePictureAsTheCameraSendsIt) {
  REQUIRE_FFMPEG();
  Replay("yuy2");
  const std::pair<const char*, const char*> cases[] = {{"none", "upright"},
                                                       {"mirror", "mirrored"},
                                                       {"upside-down", "upside-down"},
                                                       {"both", "both"},
                                                       {"3", "both"}};
  std::vector<std::string> paths, expected;
  for (const auto& [word, way] : cases) {
    const std::string file = Path(std::string("flip-") + word + ".png");
    ASSERT_EXIT_CODE(Lvcam({"grab", "-n", "2", "-r", "720p", "--flip", word, "-o", file}), 0);
    const auto piped = Lvcam({"grab", "-n", "2", "-r", "720p", "--flip", word, "-o", "-"});
    ASSERT_EXIT_CODE(piped, 0);
    paths.insert(paths.end(),
                 {file, PipedPicture(piped.out, std::string("flip-") + word + ".y4m")});
    expected.insert(expected.end(), {way, way});
  }
  ASSERT_EXIT_CODE(Lvcam({"set", "--flip", "upside-down"}), 0);
  const auto info = Lvcam({"info", "--json"});
  ASSERT_EXIT_CODE(info, 0);
  EXPECT_NE(info.out.find(R"("value": "upside down")"), std::string::npos) << info.out;
  ASSERT_EXIT_CODE(Lvcam({"grab", "-n", "2", "-r", "720p", "-o", Path("kept.png")}), 0);
  paths.push_back(Path("kept.png"));
  expected.push_back("upside-down");
  EXPECT_EQ(Judge(paths), expected);
}

// Catches a recorder that turns what it encodes: a clip keeps the camera's
// picture, copied (MJPG) or encoded (YUY2).
TEST_F(OrientationTest, RecordedClipsShowThePictureUpright) {
  REQUIRE_FFMPEG();
  for (const std::string format : kFormats) {
    Replay(format);
    const std::string clip = Path("clip-" + format + ".mkv");
    ASSERT_EXIT_CODE(Lvcam({"record", "-n", "3", "-r", "720p", "-o", clip}), 0);
    const auto frame = RunProcess(
        {kFfmpeg, "-v", "error", "-i", clip, "-frames:v", "1", Path("clip-" + format + ".png")}, {},
        Scratch(), std::chrono::seconds(60));
    ASSERT_EQ(frame.exitCode, 0) << frame.err;
    EXPECT_EQ(Judge({Path("clip-" + format + ".png")}), std::vector<std::string>{"upright"})
        << format;
  }
}

// lvcam serve with the replayed picture: the snapshot, the first picture
// of the live stream and a still (JPEG and PNG), then the same after the
// page's flip control is set to its second option (mirrored). Prints one
// line "WHAT ORIENTATION" each.
constexpr char kWebView[] = R"py(
import json, os, re, subprocess, time, urllib.request
lvcam, config, stills = sys.argv[2:5]
server = subprocess.Popen([lvcam, "serve", "--listen", "127.0.0.1:0", "-r", "720p",
                           "--config", config, "--stills", stills + "/", "-f", "jpg,png"],
                          stdout=subprocess.PIPE, text=True)
try:
    url = re.search(r"http://[0-9.:]+", server.stdout.readline()).group(0)
    def get(path):
        return urllib.request.urlopen(url + path, timeout=30).read()
    def post(path, body):
        request = urllib.request.Request(url + path, json.dumps(body).encode(),
                                         {"Content-Type": "application/json"})
        return json.loads(urllib.request.urlopen(request, timeout=30).read())
    def judge(jpeg):
        name = os.path.join(stills, "judged.jpg")
        with open(name, "wb") as f:
            f.write(jpeg)
        return picture.orientation_of_file(name)
    def stream_picture():
        body = urllib.request.urlopen(url + "/stream.mjpg", timeout=30)
        data = b""
        while data.count(b"\xff\xd9") < 2:
            data += body.read1(65536)
        body.close()
        # The second picture: the first may be one made before the change.
        start = data.index(b"\xff\xd8", data.index(b"\xff\xd9"))
        return data[start:data.index(b"\xff\xd9", start) + 2]
    deadline = time.monotonic() + 30
    while True:
        state = json.loads(get("/api/state"))
        if state["stream"]["width"] == 1280 and state["stream"]["frames"] >= 3:
            break
        assert time.monotonic() < deadline, state["stream"]
        time.sleep(0.1)
    flip = next(name for name in state["controls"] if "flip" in name)
    for turn in ("default", "second option"):
        if turn != "default":
            post("/api/control", {"name": flip, "value": state["controls"][flip]["options"][1]})
            time.sleep(1.2)  # the snapshot is renewed twice a second without viewers
        print(turn, "snapshot", judge(get("/snapshot.jpg")))
        print(turn, "stream", judge(stream_picture()))
        for name in post("/api/still", {})["files"]:
            print(turn, "still" + os.path.splitext(name)[1], picture.orientation_of_file(name))
finally:
    server.terminate()
    server.wait(timeout=30)
)py";

// Catches the web view's pictures turned over, or its flip control meaning
// something else than --flip: the snapshot, the live stream and the stills
// show the camera's picture, and the control's "mirrored" mirrors it.
TEST_F(OrientationTest, WebViewShowsThePictureUpright) {
  for (const std::string format : kFormats) {
    Replay(format);
    const std::string stills = Path("stills-" + format);
    fs::create_directories(stills);
    const auto r = Script(kWebView, {LvcamPath(), Config(), stills}, std::chrono::seconds(90));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "default snapshot upright\n"
              "default stream upright\n"
              "default still.jpg upright\n"
              "default still.png upright\n"
              "second option snapshot mirrored\n"
              "second option stream mirrored\n"
              "second option still.jpg mirrored\n"
              "second option still.png mirrored\n")
        << format;
  }
}

// The preview under tmux: the pane's half blocks read back as a picture
// (upper half the foreground colour, lower half the background) and judged.
constexpr char kPreview[] = R"py(
import re, subprocess, time
tmux, socket, command = sys.argv[2:5]
def run(*args):
    return subprocess.run([tmux, "-S", socket, "-f", "/dev/null"] + list(args),
                          capture_output=True, text=True, env={"TERM": "xterm-256color",
                          "SHELL": "/bin/sh", "PATH": "/usr/bin:/bin"})
run("new-session", "-d", "-x", "100", "-y", "30", command)
try:
    deadline = time.monotonic() + 30
    while True:
        pane = run("capture-pane", "-p", "-e").stdout
        if "1280x720 | frame" in pane and re.search(r"\| frame ([3-9]|\d\d)", pane):
            break
        assert time.monotonic() < deadline, pane
        time.sleep(0.2)
    time.sleep(0.3)
    pane = run("capture-pane", "-p", "-e").stdout
    # The capture gives each change of colour once: it carries over lines.
    rows, fg, bg = [], (0, 0, 0), (0, 0, 0)
    for line in pane.split("\n"):
        upper, lower = [], []
        for sgr, cell in re.findall(r"\x1b\[([0-9;]*)m|(\u2580)", line):
            if cell:
                upper.append(fg)
                lower.append(bg)
                continue
            p = [int(v) if v else 0 for v in sgr.split(";")]
            i = 0
            while i < len(p):
                if p[i] in (38, 48) and i + 4 < len(p) and p[i + 1] == 2:
                    if p[i] == 38:
                        fg = tuple(p[i + 2:i + 5])
                    else:
                        bg = tuple(p[i + 2:i + 5])
                    i += 5
                else:
                    if p[i] in (0, 39):
                        fg = (0, 0, 0)
                    if p[i] in (0, 49):
                        bg = (0, 0, 0)
                    i += 1
        if upper:
            rows += [upper, lower]
    width = min(len(r) for r in rows)
    print(picture.orientation(lambda x, y: rows[y][x], width, len(rows)))
finally:
    run("kill-server")
)py";

// Catches the terminal preview turned over.
TEST_F(OrientationTest, PreviewShowsThePictureUpright) {
  REQUIRE_TMUX();
  for (const std::string format : kFormats) {
    Replay(format);
    const std::string command = "env LUMENVISTA_SIM=" + env_["LUMENVISTA_SIM"] +
                                " HOME=" + Path("home") + " " + LvcamPath() +
                                " preview -r 720p --config " + Config() + "; sleep 60";
    const auto r = Script(kPreview, {TmuxPath(), Path("tmux-" + format), command});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "upright\n") << format;
  }
}

}  // namespace
}  // namespace lvcam_test
