// Whole-file replacement: the permissions the result gets, that the
// process umask stays untouched while other threads create files, that a
// save killed at any moment leaves a whole file under the name, and that
// the temporaries of killed saves are swept away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "posix/files.h"
#include "posix/replacement_file.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Files made unnamed (the default) or as named temporaries from the start,
// the way of file systems without unnamed files; restores the default.
class FileWay {
 public:
  explicit FileWay(bool unnamed) { platform::posix::AllowUnnamedFiles(unnamed); }
  ~FileWay() { platform::posix::AllowUnnamedFiles(true); }
  FileWay(const FileWay&) = delete;
  FileWay& operator=(const FileWay&) = delete;
};

std::string WayName(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Unnamed" : "Named";
}

// Sets the umask for the test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(umask(mask)) {}
  ~Umask() { umask(previous_); }

 private:
  mode_t previous_;
};

// A new file gets what an ordinary create gives under the umask; a file
// that is replaced keeps its own permissions, as truncating it would.
// Catches a temporary file's private mode (0600) surviving the rename and
// a replacement that resets permissions the user chose.
class PosixFilesWays : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Ways, PosixFilesWays, testing::Bool(), WayName);

TEST_P(PosixFilesWays, ReplacementGetsTheModeAnOrdinaryWriteWould) {
  const ScratchDirectory dir;
  const FileWay way(GetParam());
  const Umask mask(027);
  platform::posix::PosixFiles files;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    mode_t before;  // 0: no file yet
    mode_t after;
  };
  const Case cases[] = {{"new", 0, 0640}, {"kept", 0604, 0604}, {"private", 0600, 0600}};
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    if (c.before != 0) {
      ASSERT_TRUE(files.WriteAtomically(path, bytes, sizeof bytes));
      ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    }
    ASSERT_TRUE(files.WriteAtomically(path, bytes, sizeof bytes)) << c.name;
    EXPECT_EQ(ModeOf(path), c.after) << c.name;
  }
}

// Catches a save that writes under the final name, and temporaries of
// killed saves that nothing removes: a child saves a set file and the
// current-set file over and over and is killed at random moments. Each
// name must then hold the whole file of one save, and the next save must
// leave nothing in the directory but the two files.
TEST_P(PosixFilesWays, KilledSavesLeaveWholeFilesAndNoTemporaries) {
  const ScratchDirectory dir;
  const FileWay way(GetParam());
  const std::string set = dir.File("cameraa.txt");
  const std::string current = dir.File("camera");
  std::mt19937 random(21);
  for (int kill = 0; kill < 30; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::posix::PosixFiles files;
      for (unsigned n = 0;; ++n) {
        std::array<uint8_t, 28> bytes{};
        bytes.fill(static_cast<uint8_t>(n));
        (void)files.WriteAtomically(set, bytes.data(), bytes.size());
        (void)files.WriteAtomically(current, bytes.data(), 4);
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(300, 6000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (const auto& [path, size] : {std::pair{set, size_t{28}}, std::pair{current, size_t{4}}}) {
      if (!std::filesystem::exists(path)) continue;
      const std::vector<uint8_t> bytes = ReadAll(path);
      ASSERT_EQ(bytes.size(), size) << path << " after kill " << kill;
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), static_cast<long>(size))
          << path << " mixes two saves after kill " << kill;
    }
  }
  platform::posix::PosixFiles files;
  const uint8_t bytes[4] = {};
  ASSERT_TRUE(files.WriteAtomically(current, bytes, sizeof bytes));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"camera", "cameraa.txt"}));
}

// Catches a sweep that removes what is not a stale temporary of this
// library (a live process's temporary, the user's files) or keeps one
// that is: the temporaries of a process that has gone, and the leftovers
// of earlier versions (the file's name, a dot and 12 hexadecimal digits)
// once a minute old.
TEST(PosixFiles, SavesSweepOnlyStaleTemporaries) {
  const ScratchDirectory dir;
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string goneTemporary = ".lumenvista-" + std::to_string(gone) + "-0123456789ab.tmp";
  struct Entry {
    std::string name;
    bool old;  // a minute and more since it was written
    bool kept;
  };
  const Entry entries[] = {
      {goneTemporary, false, false},
      {".lumenvista-1-0123456789ab.tmp", true, true},  // init never goes
      {".lumenvista-" + std::to_string(getpid()) + "-0123456789ab.tmp", true, true},
      {".lumenvista-" + std::to_string(gone) + "-0123456789a.tmp", true, true},
      {".lumenvista-" + std::to_string(gone) + "-0123456789ab.tmp~", true, true},
      {".lumenvista-notes.tmp", true, true},
      {"camera.0123456789ab", true, false},
      {"camera.fedcba987654", false, true},
      {"camera.0123456789abc", true, true},
      {"camera.backup", true, true},
      {"other.0123456789ab", true, true},
      {".0123456789ab", true, true},  // no name before the dot: not a leftover
  };
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Entry& e : entries) {
    std::ofstream(dir.File(e.name)) << "x";
    if (e.old) std::filesystem::last_write_time(dir.File(e.name), hourAgo);
  }
  platform::posix::PosixFiles files;
  const uint8_t bytes[4] = {};
  ASSERT_TRUE(files.WriteAtomically(dir.File("camera"), bytes, sizeof bytes));
  // A configuration path ending in a separator names the directory itself.
  EXPECT_FALSE(files.WriteAtomically(dir.Path() + "/", bytes, sizeof bytes));
  const std::set<std::string> left = Entries(dir.Path());
  for (const Entry& e : entries) EXPECT_EQ(left.count(e.name), e.kept ? 1u : 0u) << e.name;
  EXPECT_EQ(left.count("camera"), 1u);
}

// Catches a writer that clears the process umask for a moment: a file
// another thread creates in that moment comes out writable by everyone.
TEST(PosixFiles, OtherThreadsKeepTheirUmask) {
  const ScratchDirectory dir;
  const Umask mask(022);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    platform::posix::PosixFiles files;
    const uint8_t bytes[4] = {};
    for (int i = 0; i < 2000; ++i) (void)files.WriteAtomically(dir.File("set"), bytes, 4);
    done = true;
  });
  int unmasked = 0;
  const std::string probe = dir.File("probe");
  while (!done) {
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 022) != 0) ++unmasked;
    close(fd);
    unlink(probe.c_str());
  }
  writer.join();
  EXPECT_EQ(unmasked, 0);
  EXPECT_EQ(umask(022), 022);
}

}  // namespace
}  // namespace lv::test
