// A file written beside the one it replaces and put under its name only
// once complete: whatever ends the process meanwhile (a kill, a full disk),
// the name holds either the old file or the whole new one.
//
// The new file is made unnamed (O_TMPFILE) where the file system allows it,
// so that a process killed while writing leaves nothing behind at all; it
// gets a name only at the end, directly the final one when that is free,
// else a temporary one that is renamed over the old file at once. Where
// unnamed files are not available it is a named temporary from the start.
// Temporaries are named ".lumenvista-PID-RANDOM.tmp" after the process
// that made them, so that a later save can tell a stale one (its process
// is gone) from one another process is about to rename.
#pragma once

#include <cstddef>
#include <string>

namespace lv::platform::posix {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // throws away what was not committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Starts the new contents of `path`, in its directory, with the mode an
  // ordinary create gives (0666 less the umask). False, with errno, when
  // no file can be made there; the name is not touched.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of `data`. False, with errno, when the file takes less.
  bool Write(const void* data, size_t size);
  // Puts the file under its name, replacing an old one in one step; a
  // replaced file's permission bits carry over, as truncating it would
  // keep them. `durable`: on the disk before it takes the name (for files
  // that must survive a power cut, at the price of waiting for the disk).
  // False, with errno, when it could not: the new contents are gone and
  // the old file is as it was. Ends the file either way.
  bool Commit(bool durable);
  // Throws the new contents away; the old file is as it was.
  void Discard();

 private:
  std::string path_;
  std::string temporary_;  // the named temporary; empty while unnamed
  int fd_ = -1;
};

// Removes the temporaries in `directory` whose processes no longer run.
void RemoveStaleTemporaries(const std::string& directory);
// The same, only the first time this process asks for `directory`: for
// directories that may hold very many files, swept once per run.
void RemoveStaleTemporariesOnce(const std::string& directory);

// Whether files start unnamed where the file system allows it (the
// default). Off, every file is a named temporary from the start, as on a
// file system without unnamed files: for tests of that way.
void AllowUnnamedFiles(bool allowed);

// The directory part of `path` ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace lv::platform::posix
