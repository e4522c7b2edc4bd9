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

std::vector<std::string> FilesFor(const std::string& base, int32_t formatBits) {
  std::vector<std::string> files;
  for (const auto& [bit, extension] : FormatExtensions()) {
    if ((formatBits & bit) != 0) files.push_back(base + "." + extension);
  }
  return files;
}

int CheckWritten(std::string_view command, const std::vector<std::string>& files,
                 std::vector<std::string>* written) {
  for (const auto& file : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) == 0 ||
        ec) {
      return Fail(command, kExitFiles, "the library did not write " + file);
    }
    written->push_back(file);
  }
  return kExitOk;
}

void RemoveFiles(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
}

}  // namespace lvcam
