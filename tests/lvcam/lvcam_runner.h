// Running lvcam (and the tools that check its output) as a process: each
// test gets its own scratch directory, home and configuration path, so
// that runs in parallel never share a file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lvcam_test {

struct ProcessResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, 0 for none
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) in `directory` with the environment of this
// process changed by `env` (an empty value removes a variable). Kills it
// after `timeout`.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& directory, std::chrono::seconds timeout);

// Where the build put lvcam.
std::string LvcamPath();

// /usr/bin/python3 with Pillow; empty when either is missing.
std::string PillowPython();
// /usr/bin/python3 (json only); empty when missing.
std::string PlainPython();
// tmux, or empty when it is missing.
std::string TmuxPath();
bool HaveTmux();

// Whether this process may make a mount namespace of its own and mount in
// it (root, or a system that lets users do so).
bool CanMountPrivately();

// Whether the build provides a camera (the simulated one).
bool CameraAvailable();

// The aligned tables of lvcam's text output: a header line of upper-case
// column names, then rows whose cells start under them, up to a blank
// line. `aligned` is false when a cell does not start under its column.
struct TextTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  bool aligned = true;
  // The first row whose first cell is `key`; null when there is none.
  const std::vector<std::string>* Row(const std::string& key) const;
};
std::vector<TextTable> TextTables(const std::string& text);
// The table whose first column is named `first`.
TextTable FindTable(const std::string& text, const std::string& first);

// Splits text into lines.
std::vector<std::string> Lines(const std::string& text);
std::string ReadFile(const std::string& path);

class LvcamTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // lvcam with `args` and --config Config() appended, in Scratch().
  ProcessResult Lvcam(std::vector<std::string> args,
                      std::chrono::seconds timeout = std::chrono::seconds(60));
  // lvcam with exactly `args`.
  ProcessResult LvcamBare(const std::vector<std::string>& args,
                          std::chrono::seconds timeout = std::chrono::seconds(60));
  // Runs a bash command line in Scratch() in a mount namespace of its own,
  // so that what it mounts (a small tmpfs, a read-only bind) is seen by
  // nothing else and goes with it. `{lvcam}` in it stands for lvcam.
  ProcessResult PrivateMountShell(std::string command);
  // Runs a Python script with Pillow (skips the test when it is missing).
  // The script gets `args` as sys.argv[1:]; its stdout is returned.
  ProcessResult Python(const std::string& script, const std::vector<std::string>& args,
                       bool needPillow = true);

  const std::string& Scratch() const { return scratch_; }
  std::string Path(const std::string& name) const { return scratch_ + "/" + name; }
  const std::string& Config() const { return config_; }

  // Environment for every lvcam run of this test.
  std::map<std::string, std::string> env_;

 private:
  std::string scratch_;
  std::string config_;
};

// Every build carries the simulated camera, so a run without one is a
// fault (device discovery broken), not a reason to skip.
#define REQUIRE_CAMERA()                                                               \
  do {                                                                                 \
    if (!::lvcam_test::CameraAvailable()) {                                            \
      GTEST_FAIL() << "lvcam list finds no camera; the simulated one should be there"; \
    }                                                                                  \
  } while (0)

#define REQUIRE_PILLOW()                                                       \
  do {                                                                         \
    if (::lvcam_test::PillowPython().empty()) {                                \
      GTEST_SKIP() << "/usr/bin/python3 with Pillow (python3-pil) is missing"; \
    }                                                                          \
  } while (0)
#define REQUIRE_PYTHON()                                                                    \
  do {                                                                                      \
    if (::lvcam_test::PlainPython().empty()) GTEST_SKIP() << "/usr/bin/python3 is missing"; \
  } while (0)
#define REQUIRE_PRIVATE_MOUNTS()                                                              \
  do {                                                                                        \
    if (!::lvcam_test::CanMountPrivately()) GTEST_SKIP() << "mounting is not permitted here"; \
  } while (0)
#define REQUIRE_TMUX()                                                \
  do {                                                                \
    if (!::lvcam_test::HaveTmux()) GTEST_SKIP() << "tmux is missing"; \
  } while (0)

// Expects a normal exit with `code`, printing the output otherwise.
#define EXPECT_EXIT_CODE(result, code)                                  \
  EXPECT_EQ((result).exitCode, (code)) << "stdout:\n"                   \
                                       << (result).out << "\nstderr:\n" \
                                       << (result).err
#define ASSERT_EXIT_CODE(result, code)                                  \
  ASSERT_EQ((result).exitCode, (code)) << "stdout:\n"                   \
                                       << (result).out << "\nstderr:\n" \
                                       << (result).err

}  // namespace lvcam_test
