/*
 * Guards both ends of saving pictures: it makes sure beforehand that a directory can take files
 * and checks the results on disk afterwards. RemoveFiles belongs before the library saves, since
 * CheckWritten judges a file by its existence and size, not its age.
 */
#include "image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli.h"
#include "session.h"
#include "settings.h"

namespace lvcam {

int PrepareOutputDirectory(std::string_view command, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    return Fail(command, kExitFiles,
                "cannot create the output directory " + dir +
                    (ec ? ": " + ec.message() : std::string(": a file of that name exists")));
  }
  // Creating a real file also catches a read-only file system. mkstemp replaces the X's in place,
  // so unlink gets the actual name.
  std::string probe = (fs::path(dir) / ".lvcam-write-test-XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return Fail(command, kExitFiles,
                "cannot write to the output directory " + dir + ": " + std::strerror(errno));
  }
  close(fd);
  unlink(probe.c_str());
  return kExitOk;
}

int CheckWritten(std::string_view command, const std::vector<OutputNames::File>& files,
                 std::vector<std::string>* written) {
  namespace fs = std::filesystem;
  for (const auto& file : files) {
    std::error_code ec;
    // A failed file_size returns a huge value, not 0, so ec is tested last to catch it.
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
    // When a later file fails, the names accepted so far stay in `written`.
    written->push_back(file.wanted);
  }
  return kExitOk;
}

void RemoveFiles(const std::vector<OutputNames::File>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    std::filesystem::remove(file.library, ec);
    std::filesystem::remove(file.wanted, ec);
  }
}

}  // namespace lvcam
