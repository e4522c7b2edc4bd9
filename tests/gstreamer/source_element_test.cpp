// The lumenvistasrc element on the simulated camera, as pipelines use it:
// gst-launch-1.0 the way the README shows it, and the probe (probe.cpp)
// for what a pipeline's sink receives. Every pipeline runs in a process of
// its own with a scratch home, so that each meets a camera started with
// its test's settings and nothing is written outside the scratch directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls.h"
#include "probe.h"

namespace lvgst_test {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::string Tool(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

class SourceElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lumenvistasrc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    env_["HOME"] = scratch_;
    env_["XDG_CONFIG_HOME"] = scratch_ + "/config";
    env_["GST_PLUGIN_PATH"] = std::string(LUMENVISTA_BINARY_DIR) + "/gst";
    // The registry of this run's plugins only, in the scratch directory.
    env_["GST_REGISTRY"] = scratch_ + "/registry.bin";
    env_["LUMENVISTA_SIM"] = "";
    // The plugin is scanned in the process that loads it: GStreamer's own
    // scanner program would load a sanitized build without its runtime.
    env_["GST_REGISTRY_FORK"] = "no";
    // What GLib and GStreamer keep until the process ends is theirs.
    const std::string suppressions = scratch_ + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
                                   "leak:libgstreamer-1.0.so\n";
    env_["LSAN_OPTIONS"] = "suppressions=" + suppressions;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  Result Run(const std::vector<std::string>& argv) {
    const std::string out = scratch_ + "/out.txt", err = scratch_ + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [key, value] : env_) setenv(key.c_str(), value.c_str(), 1);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || chdir(scratch_.c_str()) != 0) _exit(126);
      dup2(o, STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    Result r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "timed out: " << argv.back();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // GStreamer's own programs, which a sanitized build of the plugin needs
  // its runtime preloaded into; their own leaks are not the plugin's.
  Result RunTool(std::vector<std::string> argv) {
    const auto kept = env_;
    if (*LUMENVISTA_SANITIZER_PRELOAD != '\0') {
      env_["LD_PRELOAD"] = LUMENVISTA_SANITIZER_PRELOAD;
      env_["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    Result r = Run(argv);
    env_ = kept;
    return r;
  }

  Result Launch(const std::string& pipeline) {
    const std::string tool = Tool("gst-launch-1.0");
    std::vector<std::string> argv = {tool, "-q"};
    std::stringstream words(pipeline);
    for (std::string w; words >> w;) argv.push_back(w);
    return RunTool(argv);
  }

  struct Buffer {
    uint64_t pts = 0, duration = 0, offset = 0;
    bool discont = false;
    std::string way;
    int tint = 0;
  };
  struct Probed {
    std::string caps;
    std::vector<uint64_t> latency;  // live, min, max
    std::vector<Buffer> buffers;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::map<std::string, std::string> properties;
    bool eos = false;
    std::string text;  // all of it, for failure messages
  };

  Probed Probe(const std::string& pipeline, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"/proc/self/exe", "--probe", pipeline};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const Result r = Run(argv);
    Probed p;
    p.text = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << p.text;
    for (const std::string& line : Lines(r.out)) {
      std::stringstream s(line);
      std::string kind;
      s >> kind;
      if (kind == "caps") {
        p.caps = line.substr(5);
      } else if (kind == "latency") {
        for (uint64_t v = 0; s >> v;) p.latency.push_back(v);
      } else if (kind == "buffer") {
        Buffer b;
        s >> b.pts >> b.duration >> b.offset >> b.discont >> b.way >> b.tint;
        p.buffers.push_back(b);
      } else if (kind == "error") {
        p.errors.push_back(line.substr(6));
      } else if (kind == "warning") {
        p.warnings.push_back(line.substr(8));
      } else if (kind == "property") {
        std::string name, value;
        s >> name >> value;
        p.properties[name] = value;
      } else if (kind == "eos") {
        p.eos = true;
      }
    }
    return p;
  }

  bool HaveTools() { return !Tool("gst-launch-1.0").empty(); }

  std::string scratch_;
  std::map<std::string, std::string> env_;
};

constexpr uint64_t kInterval = 33333300;  // the simulated camera's 30 fps, in ns

// Catches time stamps out of step with the camera's frames, offsets that
// do not follow the sequence, a missing DISCONT, a wrong latency, and a
// picture turned over on its way out (the decode keeps the bottom row
// first): both caps, and the camera's JPEG decoded downstream, bring the
// scene upright at the camera's pace.
TEST_F(SourceElementTest, BuffersCarryTheCamerasTimesAndTheUprightScene) {
  const struct {
    const char* tail;
    const char* caps;
    const char* way;
    bool decoded;  // through a decoder, which numbers its own buffers
  } cases[] = {
      {"video/x-raw,format=BGR,width=1280,height=720", "video/x-raw", "upright", false},
      {"video/x-raw,format=BGR,width=1920,height=1080", "video/x-raw", "upright", false},
      {"image/jpeg,width=1280,height=720", "image/jpeg", "jpeg", false},
      {"image/jpeg,width=1280,height=720 ! jpegdec ! videoconvert ! video/x-raw,format=BGR",
       "video/x-raw", "upright", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const Probed p =
        Probe(std::string("lumenvistasrc name=src ! ") + c.tail + " ! appsink name=sink");
    ASSERT_TRUE(p.errors.empty()) << p.text;
    ASSERT_EQ(p.buffers.size(), 20u) << p.text;
    EXPECT_EQ(p.caps.rfind(c.caps, 0), 0u) << p.caps;
    EXPECT_EQ(p.latency, (std::vector<uint64_t>{1, kInterval, kInterval})) << p.text;
    EXPECT_TRUE(p.buffers[0].discont);
    for (size_t i = 0; i < p.buffers.size(); ++i) {
      const Buffer& b = p.buffers[i];
      EXPECT_EQ(b.way, c.way) << "buffer " << i;
      EXPECT_EQ(b.duration, kInterval) << "buffer " << i;
      if (i == 0 || c.decoded) continue;
      const Buffer& a = p.buffers[i - 1];
      ASSERT_GT(b.pts, a.pts) << "buffer " << i;
      ASSERT_GT(b.offset, a.offset) << "buffer " << i;
      // Spaced by the frames between them: a lost frame leaves its time
      // out. The simulated camera stamps a frame when it hands it over,
      // which a sanitized build slows too much to hold to a fraction of an
      // interval.
      const uint64_t frames = b.offset - a.offset;
      if (*LUMENVISTA_SANITIZER_PRELOAD == '\0') {
        EXPECT_NEAR(static_cast<double>(b.pts - a.pts), static_cast<double>(frames * kInterval),
                    0.5 * kInterval)
            << "buffer " << i;
      }
      EXPECT_EQ(b.discont, frames > 1) << "buffer " << i;
    }
  }
}

// Catches a property that goes nowhere while playing, or one applied on a
// thread that grabs at the same time: flip set after the fifth buffer
// turns the picture from then on, and a control given at the start is in
// force from the first buffer.
TEST_F(SourceElementTest, APropertyChangedWhilePlayingReachesThePicture) {
  const Probed p = Probe(
      "lumenvistasrc name=src flip=\"upside down\" ! video/x-raw,width=1280,height=720 ! "
      "appsink name=sink",
      {"--set", "5", "flip=mirrored"});
  ASSERT_TRUE(p.errors.empty()) << p.text;
  ASSERT_EQ(p.buffers.size(), 20u) << p.text;
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(p.buffers[i].way, "upside-down") << "buffer " << i;
  // The change reaches the camera before the next frame is taken, or the
  // one after when a frame was already waiting.
  size_t changed = 5;
  while (changed < p.buffers.size() && p.buffers[changed].way == "upside-down") ++changed;
  EXPECT_LE(changed, 7u) << p.text;
  for (size_t i = changed; i < p.buffers.size(); ++i) {
    EXPECT_EQ(p.buffers[i].way, "mirrored") << "buffer " << i;
  }
}

// Catches a refused value that stops the stream, or a property that then
// tells the refused value as if the camera had it: the stream goes on with
// a warning, and the property tells the camera's value.
TEST_F(SourceElementTest, AValueRefusedWhilePlayingWarnsAndKeepsTheCamerasValue) {
  const Probed p = Probe("lumenvistasrc name=src gain=30 ! appsink name=sink",
                         {"--buffers", "10", "--set", "3", "gain=500", "--get", "8", "gain"});
  ASSERT_TRUE(p.errors.empty()) << p.text;
  EXPECT_EQ(p.buffers.size(), 10u) << p.text;
  // GStreamer may add warnings of its own about the pipeline.
  EXPECT_EQ(std::count(p.warnings.begin(), p.warnings.end(),
                       "gain: 500 is outside the camera's range 0..128"),
            1)
      << p.text;
  EXPECT_EQ(p.properties.count("gain") ? p.properties.at("gain") : "", "30") << p.text;
}

// Catches a resolution set while playing that goes nowhere or stops the
// stream: the element negotiates again and the picture comes at the new
// size, still upright, without a gap in time.
TEST_F(SourceElementTest, AResolutionSetWhilePlayingIsNegotiatedAgain) {
  const Probed p =
      Probe("lumenvistasrc name=src ! videoconvert ! video/x-raw,format=BGR ! appsink name=sink",
            {"--buffers", "10", "--set", "4", "resolution=1280x720"});
  ASSERT_TRUE(p.errors.empty()) << p.text;
  ASSERT_EQ(p.buffers.size(), 10u) << p.text;
  EXPECT_NE(p.caps.find("width=(int)1280, height=(int)720"), std::string::npos) << p.text;
  for (size_t i = 0; i < p.buffers.size(); ++i) {
    EXPECT_EQ(p.buffers[i].way, "upright") << "buffer " << i;
    if (i > 0) {
      EXPECT_GT(p.buffers[i].pts, p.buffers[i - 1].pts) << "buffer " << i;
    }
  }
}

// Catches a camera left in the state of the run before, and stamps that
// keep counting the camera's time through a pause (the sink then waits for
// each buffer and frames are lost): paused or stopped and played again,
// the scene comes at the camera's pace again, a DISCONT where it resumed.
TEST_F(SourceElementTest, APausedOrStoppedPipelinePlaysAgain) {
  for (const char* how : {"--pause", "--stop"}) {
    SCOPED_TRACE(how);
    const Probed p = Probe(
        "lumenvistasrc name=src ! video/x-raw,width=1280,height=720 ! "
        "appsink name=sink",
        {"--buffers", "10", how, "4"});
    ASSERT_TRUE(p.errors.empty()) << p.text;
    ASSERT_EQ(p.buffers.size(), 10u) << p.text;
    bool resumed = false;
    for (size_t i = 0; i < p.buffers.size(); ++i) {
      EXPECT_EQ(p.buffers[i].way, "upright") << "buffer " << i;
      resumed = resumed || (i >= 4 && i <= 6 && p.buffers[i].discont);
    }
    EXPECT_TRUE(resumed) << p.text;
    // The last ones follow frame by frame again.
    for (size_t i = 8; i < p.buffers.size(); ++i) {
      EXPECT_EQ(p.buffers[i].offset, p.buffers[i - 1].offset + 1) << p.text;
      EXPECT_FALSE(p.buffers[i].discont) << "buffer " << i;
    }
  }
}

// Catches a queue-length that never reaches the camera, one lost when the
// camera starts, or a latency that ignores it: with the sink holding the
// streaming thread for six frames, the default keeps only the newest frame
// and the offsets jump, while a queue of 8, given at the start or while
// playing, hands over every frame in turn. The latency's maximum is the
// time the queue holds.
TEST_F(SourceElementTest, AQueueCarriesTheFramesThroughAStallDownstream) {
  const struct {
    const char* property;            // at the start
    std::vector<std::string> extra;  // beside the stall
    uint64_t maxLatency;             // at the first buffer
    bool lossless;
  } cases[] = {
      {"", {}, kInterval, false},
      {"queue-length=8", {}, 8 * kInterval, true},
      {"", {"--set", "1", "queue-length=8"}, kInterval, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + (c.extra.empty() ? "" : " set while playing"));
    std::vector<std::string> extra = {"--stall", "8", "200"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const Probed p = Probe(std::string("lumenvistasrc name=src ") + c.property +
                               " ! image/jpeg,width=1280,height=720 ! appsink name=sink",
                           extra);
    ASSERT_TRUE(p.errors.empty()) << p.text;
    ASSERT_EQ(p.buffers.size(), 20u) << p.text;
    EXPECT_EQ(p.latency, (std::vector<uint64_t>{1, kInterval, c.maxLatency})) << p.text;
    bool lost = false;
    for (size_t i = 5; i < p.buffers.size(); ++i) {
      const bool jump = p.buffers[i].offset != p.buffers[i - 1].offset + 1;
      lost = lost || jump;
      EXPECT_EQ(p.buffers[i].discont, jump) << "buffer " << i;
    }
    EXPECT_EQ(lost, !c.lossless) << p.text;
  }
}

// Catches a device choice that goes nowhere, or a wrong one that streams
// another camera: of two simulated cameras (the second films in a red
// tint), each way of naming the second streams it, and a name of none
// fails with the cameras there are.
TEST_F(SourceElementTest, TheDeviceChoosesTheCamera) {
  env_["LUMENVISTA_SIM"] = "devices=2";
  const struct {
    const char* device;
    bool second;
  } cases[] = {{"0", false}, {"", false}, {"1", true}, {"LVSIM1001", true}, {"1-2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const Probed p = Probe(std::string("lumenvistasrc name=src device=\"") + c.device +
                               "\" ! video/x-raw,width=1280,height=720 ! appsink name=sink",
                           {"--buffers", "2"});
    ASSERT_EQ(p.buffers.size(), 2u) << p.text;
    EXPECT_EQ(p.buffers[1].tint > 30, c.second) << p.text;
  }
  if (!HaveTools()) return;
  const Result none = Launch("lumenvistasrc device=LVSIM9 ! fakesink");
  EXPECT_NE(none.exitCode, 0);
  EXPECT_NE(none.err.find("device LVSIM9 names no camera attached (give an index, a node, a USB "
                          "path or a serial number); the cameras attached are 0 "),
            std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("(USB 1-2) serial LVSIM1001"), std::string::npos) << none.err;
}

// Catches an unplug that hangs the pipeline or ends it without a word: the
// bus says the camera went, by name, and the sink still sees the end.
TEST_F(SourceElementTest, AnUnplugEndsTheStreamWithAnErrorNamingTheCamera) {
  env_["LUMENVISTA_SIM"] = "fps=100,unplug=40";
  const Probed p = Probe("lumenvistasrc name=src ! appsink name=sink", {"--buffers", "1000"});
  ASSERT_EQ(p.errors.size(), 1u) << p.text;
  EXPECT_EQ(p.errors[0], "the camera 'Lumenvista HD' was unplugged") << p.text;
  EXPECT_TRUE(p.eos) << p.text;
  EXPECT_GT(p.buffers.size(), 0u) << p.text;
  EXPECT_LT(p.buffers.size(), 40u) << p.text;
}

// Catches the README's pipelines failing where a user runs them: the
// picture to a converter, the JPEG frames to a decoder, a still to a PNG
// file.
TEST_F(SourceElementTest, TheReadmePipelinesRun) {
  if (!HaveTools()) GTEST_SKIP() << "no gst-launch-1.0";
  const std::string still = scratch_ + "/still.png";
  const std::string pipelines[] = {
      "lumenvistasrc num-buffers=60 ! videoconvert ! fakesink",
      "lumenvistasrc num-buffers=10 ! jpegdec ! fakesink",
      "lumenvistasrc num-buffers=1 ! videoconvert ! pngenc ! filesink location=" + still,
  };
  for (const std::string& pipeline : pipelines) {
    const Result r = Launch(pipeline);
    EXPECT_EQ(r.exitCode, 0) << pipeline << "\n" << r.out << r.err;
  }
  const std::string png = ReadAll(still);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// Catches a refusal that only says "not negotiated" or a bad setting that
// streams anyway: each fails, with what the camera offers or allows.
TEST_F(SourceElementTest, ABadRequestFailsWithAClearMessage) {
  if (!HaveTools()) GTEST_SKIP() << "no gst-launch-1.0";
  const struct {
    const char* pipeline;
    const char* message;
  } cases[] = {
      {"lumenvistasrc ! video/x-raw,width=640,height=480 ! fakesink",
       "the camera 'Lumenvista HD' offers BGR or JPEG at 1920x1080 (30, 15, 5 fps), 1280x720 "
       "(30, 15, 5 fps); the pipeline accepts none of it"},
      {"lumenvistasrc ! video/x-raw,width=1280,height=720,framerate=25/1 ! fakesink",
       "the pipeline accepts none of it"},
      {"lumenvistasrc resolution=800x600 ! fakesink", "narrowed by resolution=800x600"},
      {"lumenvistasrc stream-format=yuy2 ! image/jpeg ! fakesink",
       "narrowed by stream_format=yuy2"},
      {"lumenvistasrc stream-format=h264 ! fakesink", "narrowed by stream_format=h264"},
      {"lumenvistasrc gain=500 ! fakesink", "gain: 500 is outside the camera's range 0..128"},
      {"lumenvistasrc flip=sideways ! fakesink", "flip: 'sideways' is not offered"},
  };
  for (const auto& c : cases) {
    const Result r = Launch(c.pipeline);
    EXPECT_NE(r.exitCode, 0) << c.pipeline;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.pipeline << "\n" << r.err;
  }
}

// Catches a control missing from the element or named differently than in
// lvcam: gst-inspect lists every one of lvcam's controls (GObject spells
// the underscore as a dash, and takes either).
TEST_F(SourceElementTest, InspectListsEveryControlUnderLvcamsName) {
  if (Tool("gst-inspect-1.0").empty()) GTEST_SKIP() << "no gst-inspect-1.0";
  const Result r = RunTool({Tool("gst-inspect-1.0"), "lumenvistasrc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (std::string key : lvcam::ControlKeys()) {
    std::replace(key.begin(), key.end(), '_', '-');
    EXPECT_NE(r.out.find("\n  " + key + " "), std::string::npos) << key;
  }
  for (const char* own : {"device", "queue-length"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + own + " "), std::string::npos) << own;
  }
  const Result underscored = Launch("lumenvistasrc num-buffers=2 red_gain=60 ! fakesink");
  EXPECT_EQ(underscored.exitCode, 0) << underscored.err;
}

}  // namespace
}  // namespace lvgst_test

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return lvgst_test::RunProbe(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
