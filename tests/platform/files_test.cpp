// Whole-file replacement: the permissions the result gets, and that the
// process umask stays untouched while other threads create files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/posix/files.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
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
TEST(PosixFiles, ReplacementGetsTheModeAnOrdinaryWriteWould) {
  const ScratchDirectory dir;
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
