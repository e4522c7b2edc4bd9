// lvcam's terminal views under tmux: the live preview (status line, q,
// signals, the terminal given back) and grab's progress bar.
#include <unistd.h>

#include <regex>
#include <thread>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

// A tmux server of its own, killed with the test; its socket lives in the
// test's scratch directory and goes with it.
class Tmux {
 public:
  explicit Tmux(std::string directory)
      : directory_(std::move(directory)), socket_(directory_ + "/tmux.socket") {}
  ~Tmux() { (void)Run({"kill-server"}); }

  // Runs `command` through sh in a detached pane of `columns` x 30.
  bool Start(const std::string& command, int columns = 100) {
    return Run({"new-session", "-d", "-x", std::to_string(columns), "-y", "30", command})
               .exitCode == 0;
  }
  // The pane; `joined` puts wrapped lines back together.
  std::string Capture(bool joined = true) {
    if (!joined) return Run({"capture-pane", "-p"}).out;
    return Run({"capture-pane", "-p", "-J"}).out;
  }
  void Keys(const std::string& keys) { (void)Run({"send-keys", keys}); }

  // Captures the pane until `pattern` appears in it or `seconds` pass.
  bool WaitFor(const std::string& pattern, double seconds, std::string* pane) {
    const std::regex re(pattern);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (true) {
      *pane = Capture();
      if (std::regex_search(*pane, re)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {TmuxPath(), "-S", socket_, "-f", "/dev/null"});
    // A plain terminal type with 24-bit colour, and the user's shell kept
    // out of it.
    return RunProcess(args, {{"TERM", "xterm-256color"}, {"SHELL", "/bin/sh"}}, directory_,
                      std::chrono::seconds(30));
  }
  std::string directory_;
  std::string socket_;
};

class TerminalTest : public LvcamTest {
 protected:
  void SetUp() override {
    LvcamTest::SetUp();
    if (IsSkipped()) return;
    if (!CameraAvailable()) GTEST_FAIL() << "lvcam list finds no camera";
    if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  }
  // The shell text that runs lvcam with `args` and this test's config.
  std::string Command(const std::string& args) const {
    return "env -u LUMENVISTA_SIM -u XDG_CONFIG_HOME HOME=" + Path("home") + " " + LvcamPath() +
           " " + args + " --config " + Config();
  }
  // After lvcam: its exit code and whether the terminal is back in
  // canonical mode with echo, then END-OF-RUN (wait for that, not for the
  // exit code, which comes first).
  static std::string Epilogue() {
    return "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon -e echo -e "
           "-echo | tr '\\n' ' '; echo; echo END-OF-RUN; sleep 60";
  }
};

// Catches a status line without the frame rate or exposure, q not
// quitting, or the terminal left in raw mode afterwards.
TEST_F(TerminalTest, PreviewShowsStatusAndQuitsOnQ) {
  Tmux tmux(Scratch());
  ASSERT_TRUE(tmux.Start(Command("preview") + Epilogue()));
  std::string pane;
  ASSERT_TRUE(
      tmux.WaitFor("\\d+\\.\\d fps \\| exposure \\d+\\.\\d ms \\| gain \\d+ \\| 1920x1080 "
                   "\\| frame \\d+ \\| q quits",
                   20, &pane))
      << pane;
  // The picture fills the width with half blocks: a 16:9 frame in 100
  // columns takes 28 of the 29 rows above the status line.
  const auto rows = Lines(pane);
  ASSERT_GE(rows.size(), 28u);
  const std::string block = "\xe2\x96\x80";
  for (size_t row : {size_t{0}, size_t{27}}) {
    size_t blocks = 0;
    for (size_t at = rows[row].find(block); at != std::string::npos;
         at = rows[row].find(block, at + 1)) {
      ++blocks;
    }
    EXPECT_EQ(blocks, 100u) << "row " << row << ": " << rows[row];
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(tmux.WaitFor("[1-9]\\d*\\.\\d fps", 15, &pane)) << pane;
  tmux.Keys("q");
  ASSERT_TRUE(tmux.WaitFor("END-OF-RUN", 30, &pane)) << pane;
  EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("icanon echo"), std::string::npos) << pane;
  EXPECT_TRUE(std::regex_search(pane, std::regex("preview: \\d+ frames, \\d+\\.\\d frames per "
                                                 "second")))
      << pane;
}

// Catches a signal leaving the terminal raw or the alternate screen on.
TEST_F(TerminalTest, PreviewGivesTheTerminalBackOnASignal) {
  Tmux tmux(Scratch());
  const std::string pidFile = Path("preview.pid");
  // In the background (so that the shell can report), reading the pane's
  // terminal explicitly.
  ASSERT_TRUE(tmux.Start(Command("preview") + " </dev/tty & echo $! > " + pidFile + "; wait $!" +
                         Epilogue()));
  std::string pane;
  ASSERT_TRUE(tmux.WaitFor("fps \\| exposure", 20, &pane)) << pane;
  const pid_t pid = std::stoi(ReadFile(pidFile));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(tmux.WaitFor("END-OF-RUN", 30, &pane)) << pane;
  EXPECT_NE(pane.find("EXIT=143"), std::string::npos) << pane;
  EXPECT_NE(pane.find("stopped by signal 15"), std::string::npos) << pane;
  EXPECT_NE(pane.find("icanon echo"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("q quits"), std::string::npos) << "alternate screen left on:\n" << pane;
}

// Catches --frames not ending the preview by itself.
TEST_F(TerminalTest, PreviewStopsAfterFrames) {
  Tmux tmux(Scratch());
  ASSERT_TRUE(tmux.Start(Command("preview --frames 20 --resolution 1") + Epilogue()));
  std::string pane;
  ASSERT_TRUE(tmux.WaitFor("END-OF-RUN", 30, &pane)) << pane;
  EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("preview: 20 frames"), std::string::npos) << pane;
  EXPECT_NE(pane.find("icanon echo"), std::string::npos) << pane;
}

// Catches the progress bar missing on a terminal or not reaching the end.
TEST_F(TerminalTest, GrabDrawsAProgressBarOnATerminal) {
  Tmux tmux(Scratch());
  ASSERT_TRUE(tmux.Start("cd " + Scratch() + " && " + Command("grab") + Epilogue()));
  std::string pane;
  ASSERT_TRUE(tmux.WaitFor("END-OF-RUN", 30, &pane)) << pane;
  EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
  EXPECT_NE(pane.find("[##############################] 30/30 frames, "), std::string::npos)
      << pane;
  EXPECT_NE(pane.find("wrote " + Path("frame-0030.jpg")), std::string::npos) << pane;
}

// Catches a progress line wider than the terminal, which wraps and leaves
// a trail of half lines: in 40 columns the bar shrinks away and the report
// stays on one line.
TEST_F(TerminalTest, ProgressFitsANarrowTerminal) {
  Tmux tmux(Scratch());
  ASSERT_TRUE(
      tmux.Start("cd " + Scratch() + " && " + Command("grab -n 30 -o shots") + Epilogue(), 40));
  std::string pane;
  ASSERT_TRUE(tmux.WaitFor("END-OF-RUN", 30, &pane)) << pane;
  EXPECT_NE(pane.find("EXIT=0"), std::string::npos) << pane;
  const std::string raw = tmux.Capture(false);
  bool seen = false;
  for (const auto& line : Lines(raw)) {
    if (line.rfind("30/30 frames, ", 0) != 0) continue;
    seen = true;
    EXPECT_NE(line.find(" dropped"), std::string::npos) << "the report wrapped:\n" << raw;
    EXPECT_LT(line.size(), 40u) << raw;
  }
  EXPECT_TRUE(seen) << raw;
}

}  // namespace
}  // namespace lvcam_test
