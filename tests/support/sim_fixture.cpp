/*
 * Gives tests a private working directory and a restarted library; both are process-wide state, so
 * users of either must not overlap.
 */
#include "support/sim_fixture.h"

#include <lumenvista/hdcam.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/cameras.h"

namespace lv::test {

ScratchDirectory::ScratchDirectory() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  std::string pattern = std::filesystem::temp_directory_path().string() + "/lumenvista-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the pattern names a real directory only once it
  // succeeds.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

ScratchDirectory::~ScratchDirectory() {
  // Leave first: if that fails, the directory the process still stands in is kept.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) return;
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void ResetLibraryAndWorld(const sim::SimConfig& config, const sim::WorldOptions& options) {
  // The old library ends before the world it runs on is replaced.
  HdExitDevice();
  // The choice among cameras outlives the library object, as a process's.
  platform::DeviceChoice::Instance().Reset();
  sim::ResetWorld(config, options);
  if (!Library::Start({})) ADD_FAILURE() << "no library object";
}

Library& TheLibrary() {
  Library* library = Library::Instance();
  if (library == nullptr) std::abort();
  return *library;
}

}  // namespace lv::test
