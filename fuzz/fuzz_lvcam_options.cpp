// lvcam's command-line values and output name patterns, as a user might
// type them. Even first byte: the arguments (split at NUL bytes) of a
// command with the common and setting options of the scope the second byte
// picks, parsed by CLI11 and read into a setting request, whose resolution
// is resolved against the simulated camera's table. Odd: -o and -f with
// the largest frame number and the picture count, read as output names.
// Besides any memory fault:
//   - a request read without error holds values inside their ranges (flip
//     0..3, format bits of the four formats, a region with a size, a
//     stretch 0 <= low < high <= 255, 0 < fps <= 1000), and an error says
//     what it was;
//   - a resolution resolves to an index of the table or to an error;
//   - output names give each picture a file of each format asked for, in
//     the output directory, and two pictures never the same file.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "output_names.h"
#include "settings.h"

namespace {

constexpr int32_t kAllFormats = HD_FORMAT_JPEG | HD_FORMAT_BMP | HD_FORMAT_PNG | HD_FORMAT_TIFF;

// The simulated camera's name, opened once, its configuration kept from
// the disk.
const char* Camera() {
  static const std::string name = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/lumenvista-fuzz-lvcam-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    HdInitDevice((dir + "/camera").c_str());
    std::string n = HdDeviceCount() > 0 ? HdDeviceName(0) : "";
    if (!n.empty()) (void)LvSetAutoSave(0, n.c_str());
    return n;
  }();
  return name.c_str();
}

void CheckRequest(const lvcam::SettingRequest& r) {
  if (r.flip) FUZZ_CHECK(*r.flip >= 0 && *r.flip <= 3);
  if (r.imageFormat) FUZZ_CHECK((*r.imageFormat & ~kAllFormats) == 0);
  if (r.roi)
    FUZZ_CHECK((*r.roi)[0] >= 0 && (*r.roi)[1] >= 0 && (*r.roi)[2] >= 1 && (*r.roi)[3] >= 1);
  if (r.stretch && !r.stretch->automatic) {
    FUZZ_CHECK(0 <= r.stretch->low && r.stretch->low < r.stretch->high && r.stretch->high <= 255);
  }
  if (r.fps) FUZZ_CHECK(*r.fps > 0 && *r.fps <= 1000);
  if (r.streamFourcc) FUZZ_CHECK(*r.streamFourcc != 0);
}

void CommandLine(lv::fuzz::FuzzInput& in) {
  const lvcam::SettingScope scope = static_cast<lvcam::SettingScope>(in.Byte() % 3);
  std::vector<std::string> arguments = {"lvcam-set"};
  std::string rest = in.Rest();
  size_t at = 0;
  while (at <= rest.size() && arguments.size() < 32) {
    const size_t end = std::min(rest.find('\0', at), rest.size());
    arguments.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());

  CLI::App app("fuzz");
  lvcam::CommonOptions common;
  lvcam::SettingOptions options;
  lvcam::AddCommonOptions(&app, &common);
  lvcam::AddSettingOptions(&app, &options, scope);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Error&) {
    return;  // CLI11's own message; nothing was read
  }
  lvcam::SettingRequest request;
  std::string error;
  const int result = lvcam::ReadSettings(options, &request, &error);
  FUZZ_CHECK(result == lvcam::kExitOk || result == lvcam::kExitUsage);
  if (result != lvcam::kExitOk) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  CheckRequest(request);
  if (request.resolution && *Camera() != '\0') {
    error.clear();
    const auto index = lvcam::ResolveResolution(Camera(), *request.resolution, &error);
    if (index) {
      FUZZ_CHECK(*index >= 0 && *index < HdGetResolutionCount(Camera()));
    } else {
      FUZZ_CHECK(!error.empty());
    }
  }
}

void Names(lv::fuzz::FuzzInput& in) {
  const uint64_t largest = in.U32();
  const uint64_t pictures = in.Byte();
  const std::string formats = in.Text(32);
  const std::string out = in.Rest();
  std::string error;
  const auto names =
      lvcam::OutputNames::Parse(out, formats, largest, pictures, "frame", &error, HD_FORMAT_JPEG);
  if (!names) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  if (names->ToStdout()) return;
  FUZZ_CHECK(names->Formats() != 0 && (names->Formats() & ~kAllFormats) == 0);
  const std::vector<lvcam::OutputNames::File> first = names->Files(1);
  FUZZ_CHECK(first.size() == static_cast<size_t>(__builtin_popcount(names->Formats())));
  for (const auto& f : first) {
    FUZZ_CHECK(f.library.rfind(names->Directory(), 0) == 0);
    FUZZ_CHECK(f.wanted.rfind(names->Directory(), 0) == 0);
  }
  if (pictures > 1 && largest >= 2) FUZZ_CHECK(names->Base(1) != names->Base(largest));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lv::fuzz::FuzzInput in(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    CommandLine(in);
  } else {
    Names(in);
  }
  return 0;
}
