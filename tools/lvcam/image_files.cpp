/*
 * Tests output against the filesystem itself. A directory is tried by making a temporary file in
 * it and removing it again; a saved file is looked up under the name the library used, then moved
 * to the name the user wants. The functions share no state, and both probes get a unique name from
 * mkstemp, so they never overwrite an existing file.
 */
#include "image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli.h"
#include "session.h"
#include "settings.h"

namespace lvcam {

int PrepareOutputDirectory(std::string_view command, const std::string& dir, bool create,
                           std::string_view hint) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!create && !fs::exists(dir, ec)) {
    return Fail(command, kExitFiles,
                "-o: the directory " + dir + " does not exist; make it first" + std::string(hint));
  }
  // An error here does not return yet: is_directory below decides, and ec only supplies the reason
  // for its message.
  if (create) fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    return Fail(command, kExitFiles,
                "cannot create the output directory " + dir +
                    (ec ? ": " + ec.message() : std::string(": a file of that name exists")));
  }
  std::string probe = (fs::path(dir) / ".lvcam-write-test-XXXXXX").string();
  // mkstemp replaces the X's in place, so probe then holds the real name that unlink needs.
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return Fail(command, kExitFiles,
                "cannot write to the output directory " + dir + ": " + std::strerror(errno));
  }
  close(fd);
  unlink(probe.c_str());
  return kExitOk;
}

std::string WriteProblem(const std::string& dir, size_t bytes) {
  namespace fs = std::filesystem;
  std::string probe = (fs::path(dir) / ".lvcam-write-test-XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  std::vector<char> zeros(bytes == 0 ? 1 : bytes);
  int error = 0;
  for (size_t done = 0; done < zeros.size() && error == 0;) {
    const ssize_t n = write(fd, zeros.data() + done, zeros.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      // A write that returns 0 sets no errno; without a value here the loop could spin forever.
      error = EIO;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  // A full disk may take the bytes into the cache and refuse them here.
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  unlink(probe.c_str());
  return error != 0 ? std::strerror(error) : std::string();
}

int CheckWritten(std::string_view command, const std::vector<OutputNames::File>& files,
                 std::vector<std::string>* written) {
  namespace fs = std::filesystem;
  for (const auto& file : files) {
    std::error_code ec;
    // When file_size fails it returns the largest value, not 0, so ec has to be tested as well.
    if (!fs::is_regular_file(file.library, ec) || fs::file_size(file.library, ec) == 0 || ec) {
      return Fail(command, kExitFiles, "the library did not write " + file.library);
    }
    if (file.wanted != file.library) {
      fs::rename(file.library, file.wanted, ec);
      if (ec) {
        return Fail(command, kExitFiles,
                    "cannot rename " + file.library + " to " + file.wanted + ": " + ec.message());
      }
    }
    written->push_back(file.wanted);
  }
  return kExitOk;
}

void RemoveFiles(const std::vector<OutputNames::File>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    // Removing a missing file is not an error, so the two names may be the same.
    std::filesystem::remove(file.library, ec);
    std::filesystem::remove(file.wanted, ec);
  }
}

}  // namespace lvcam
