/*
 * Runs lvcam and helper programs as child processes for the tests and turns their text output into
 * tables that can be checked. The fixture's methods build an argument list and hand it, with the
 * fixture's environment and scratch directory, to RunProcess, which returns exit code or signal,
 * output and errors. TextTables reads the printed tables back from that output. The probes for
 * Python, Pillow, tmux, private mounts and a camera keep their first answer in a static, so their
 * cost is paid once per test program.
 */
#include "lvcam_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace lvcam_test {
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no empty line, while blank lines inside the text are kept: "a\n\nb\n" gives
// three lines. TextTables needs those blanks to see where a table ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pointer leads into this table's rows, so the table must outlive it. With duplicate keys the
// first row wins.
const std::vector<std::string>* TextTable::Row(const std::string& key) const {
  for (const auto& row : rows) {
    if (!row.empty() && row[0] == key) return &row;
  }
  return nullptr;
}

namespace {

// A header starts in the first column, has at least one capital and no lower-case letter; digits,
// blanks and punctuation are allowed.
bool IsHeader(const std::string& line) {
  if (line.empty() || line[0] == ' ') return false;
  bool letter = false;
  for (const char c : line) {
    if (c >= 'a' && c <= 'z') return false;
    letter = letter || (c >= 'A' && c <= 'Z');
  }
  return letter;
}

std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::vector<TextTable> TextTables(const std::string& text) {
  std::vector<TextTable> tables;
  std::vector<size_t> starts;
  bool inTable = false;
  for (const auto& line : Lines(text)) {
    // Only an empty line ends a table. Until then a row written all in capitals stays a row and
    // does not start a new table.
    if (line.empty()) {
      inTable = false;
      continue;
    }
    if (!inTable && IsHeader(line)) {
      // Columns begin at the start and after two blanks.
      TextTable table;
      starts.clear();
      for (size_t i = 0; i < line.size(); ++i) {
        // Two blanks are needed because a single one may be part of a title: "VIDEO NODE  NAME"
        // has columns at 0 and 12, not at 6.
        if (line[i] != ' ' && (i == 0 || (i >= 2 && line[i - 1] == ' ' && line[i - 2] == ' '))) {
          starts.push_back(i);
        }
      }
      for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : line.size();
        table.header.push_back(Trim(line.substr(starts[k], end - starts[k])));
      }
      tables.push_back(table);
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    TextTable& table = tables.back();
    std::vector<std::string> row;
    for (size_t k = 0; k < starts.size(); ++k) {
      // A line that ends early gives a row with fewer cells than the header, so callers must not
      // assume that every column is there.
      if (starts[k] >= line.size()) break;
      const size_t end = k + 1 < starts.size() ? std::min(starts[k + 1], line.size()) : line.size();
      // A cell must start exactly at its column with a blank before it. A value too long for its
      // column runs into the next one and clears the flag, and so does a cell left blank in
      // mid-row.
      if (line[starts[k]] == ' ' || (starts[k] > 0 && line[starts[k] - 1] != ' ')) {
        table.aligned = false;
      }
      row.push_back(Trim(line.substr(starts[k], end - starts[k])));
    }
    table.rows.push_back(row);
  }
  return tables;
}

TextTable FindTable(const std::string& text, const std::string& first) {
  for (const auto& table : TextTables(text)) {
    if (!table.header.empty() && table.header[0] == first) return table;
  }
  return {};
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& directory, std::chrono::seconds timeout) {
  ProcessResult result;
  // Output goes to files rather than pipes, so a child that prints a lot can't block on a full
  // pipe while the parent only waits for it.
  char outPath[] = "/tmp/lvcam-test-out-XXXXXX";
  char errPath[] = "/tmp/lvcam-test-err-XXXXXX";
  const int outFd = mkstemp(outPath);
  const int errFd = mkstemp(errPath);
  if (outFd < 0 || errFd < 0) {
    ADD_FAILURE() << "cannot create output files";
    return result;
  }
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Splitting at the first '=' keeps the rest in the value: LUMENVISTA_SIM=devices=3 gives the
    // value "devices=3".
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    // An empty value removes the variable from the child's environment instead of setting it to
    // nothing; the fixture uses this to drop inherited settings.
    if (value.empty()) {
      environment.erase(key);
    } else {
      environment[key] = value;
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
  // These pointers lead into envStrings, which must not change or go away before execve. Both
  // arrays are built before the fork so that the child need not allocate memory.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    // A failed chdir shows up as exit code 126 and a failed execve as 127. _exit keeps the child
    // from running the test program's own exit handlers and flushing its buffers a second time.
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped; this also fills status, so a timed-out run
      // normally reports SIGKILL as its signal.
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  unlink(outPath);
  unlink(errPath);
  return result;
}

std::string LvcamPath() {
  // The macro must be a string literal, since it is joined to the path by the compiler.
  return LUMENVISTA_BINARY_DIR "/tools/lvcam";
}

namespace {

bool Executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string PlainPython() {
  static const std::string python = Executable("/usr/bin/python3") ? "/usr/bin/python3" : "";
  return python;
}

std::string PillowPython() {
  // Python alone is not enough: the import has to succeed, otherwise the result is empty as if
  // there were no Python.
  static const std::string python = [] {
    if (PlainPython().empty()) return std::string();
    const auto r =
        RunProcess({PlainPython(), "-c", "import PIL.Image"}, {}, "/", std::chrono::seconds(30));
    return r.exitCode == 0 ? PlainPython() : std::string();
  }();
  return python;
}

std::string TmuxPath() {
  static const std::string path = [] {
    for (const char* candidate : {"/usr/bin/tmux", "/usr/local/bin/tmux"}) {
      if (Executable(candidate)) return std::string(candidate);
    }
    return std::string();
  }();
  return path;
}

bool HaveTmux() {
  return !TmuxPath().empty();
}

namespace {

constexpr char kUnshare[] = "/usr/bin/unshare";

// The command runs in a mount namespace of its own, with private propagation, so its mounts stay
// invisible outside and vanish when its last process ends.
std::vector<std::string> InPrivateMounts(const std::string& command) {
  return {kUnshare, "--mount", "--propagation", "private", "/bin/bash", "-c", command};
}

}  // namespace

bool CanMountPrivately() {
  static const bool can = [] {
    char dir[] = "/tmp/lvcam-test-mount-XXXXXX";
    if (mkdtemp(dir) == nullptr || !Executable(kUnshare)) return false;
    // Tries a real tmpfs mount, because having unshare installed does not mean the user may mount.
    // The mount is gone with the shell, which leaves an empty directory for rmdir.
    const auto r =
        RunProcess(InPrivateMounts(std::string("mount -t tmpfs -o size=8k tmpfs ") + dir), {}, "/",
                   std::chrono::seconds(30));
    rmdir(dir);
    return r.exitCode == 0;
  }();
  return can;
}

bool CameraAvailable() {
  static const bool available = [] {
    char dir[] = "/tmp/lvcam-test-probe-XXXXXX";
    if (mkdtemp(dir) == nullptr || !Executable(LvcamPath())) return false;
    const auto r =
        RunProcess({LvcamPath(), "list", "--config", std::string(dir) + "/camera"},
                   {{"HOME", dir}, {"LUMENVISTA_SIM", ""}}, dir, std::chrono::seconds(60));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r.exitCode == 0 && r.out.find("1 camera found") != std::string::npos;
  }();
  return available;
}

void LvcamTest::SetUp() {
  // The skip returns before scratch_ is set, which TearDown checks.
  if (!Executable(LvcamPath())) GTEST_SKIP() << "lvcam was not built: " << LvcamPath();
  char dir[] = "/tmp/lvcam-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  scratch_ = dir;
  config_ = scratch_ + "/config/camera";
  fs::create_directories(scratch_ + "/home");
  env_["HOME"] = scratch_ + "/home";
  // Removed so that a value from the caller's shell can't lead lvcam away from the scratch home.
  // Tests may change env_ after this; each later run takes it as it then is.
  env_["XDG_CONFIG_HOME"] = "";
  env_["LUMENVISTA_SIM"] = "";
}

void LvcamTest::TearDown() {
  if (scratch_.empty()) return;
  std::error_code ec;
  fs::remove_all(scratch_, ec);
}

ProcessResult LvcamTest::Lvcam(std::vector<std::string> args, std::chrono::seconds timeout) {
  // Each run in a test gets the same configuration file, so what one command stores the next can
  // read. LvcamBare leaves the option out.
  args.push_back("--config");
  args.push_back(config_);
  return LvcamBare(args, timeout);
}

ProcessResult LvcamTest::PrivateMountShell(std::string command) {
  const std::string word = "{lvcam}";
  // Replaces each {lvcam} with the program's path. No --config is added here, so the command has
  // to bring its own.
  for (size_t at = command.find(word); at != std::string::npos; at = command.find(word)) {
    command.replace(at, word.size(), LvcamPath());
  }
  return RunProcess(InPrivateMounts(command), env_, scratch_, std::chrono::seconds(120));
}

ProcessResult LvcamTest::LvcamBare(const std::vector<std::string>& args,
                                   std::chrono::seconds timeout) {
  std::vector<std::string> argv = {LvcamPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env_, scratch_, timeout);
}

ProcessResult LvcamTest::Python(const std::string& script, const std::vector<std::string>& args,
                                bool needPillow) {
  const std::string python = needPillow ? PillowPython() : PlainPython();
  ProcessResult none;
  if (python.empty()) {
    ADD_FAILURE() << "python is missing; the test should have skipped";
    return none;
  }
  std::vector<std::string> argv = {python, "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  // The script gets the test program's environment, not env_, but runs in the scratch directory,
  // so relative paths mean the same as they do for lvcam.
  return RunProcess(argv, {}, scratch_, std::chrono::seconds(60));
}

}  // namespace lvcam_test
