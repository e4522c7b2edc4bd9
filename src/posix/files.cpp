#include "posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "posix/replacement_file.h"

namespace lv::platform::posix {
namespace {

// Earlier versions of the library wrote a file through PATH.XXXXXXXXXXXX
// (12 hexadecimal digits) beside it and left that behind when killed. A
// save writes its temporary within microseconds, so one a minute old is a
// leftover, whichever version made it.
void RemoveLeftoversOfEarlierVersions(const std::string& path) {
  constexpr int kDigits = 12;
  constexpr time_t kStaleSeconds = 60;
  const std::string directory = DirectoryOf(path);
  const std::string base = path.substr(path.rfind('/') + 1);
  // Without a name of its own, any ".XXXXXXXXXXXX" would match.
  if (base.empty()) return;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.') continue;
    const char* digits = name + base.size() + 1;
    int count = 0;
    while (count <= kDigits && ((digits[count] >= '0' && digits[count] <= '9') ||
                                (digits[count] >= 'a' && digits[count] <= 'f'))) {
      ++count;
    }
    if (count != kDigits || digits[count] != '\0') continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime >= kStaleSeconds) unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
}

}  // namespace

bool PosixFiles::Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->assign(limit, 0);
  const size_t got = std::fread(bytes->data(), 1, limit, f);
  bytes->resize(got);
  std::fclose(f);
  return true;
}

bool PosixFiles::WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
  return WriteAtomically(path, bytes, size, SIZE_MAX);
}

bool PosixFiles::WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size,
                                 size_t failAfter) {
  // Configuration directories hold a handful of files: sweeping them on
  // every save costs nothing and leaves no temporary of a killed save.
  RemoveStaleTemporaries(DirectoryOf(path));
  RemoveLeftoversOfEarlierVersions(path);
  ReplacementFile file;
  if (!file.Open(path)) return false;
  const size_t first = size < failAfter ? size : failAfter;
  if (!file.Write(bytes, first)) return false;
  if (first < size) {
    file.Discard();
    errno = ENOSPC;
    return false;
  }
  // Settings are few bytes and written rarely: worth waiting for the disk.
  return file.Commit(true);
}

}  // namespace lv::platform::posix
