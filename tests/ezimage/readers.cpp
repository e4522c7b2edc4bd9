/*
 * Runs command-line image tools through the shell and turns what they produce into values a test
 * can compare. Every reader goes through RunCommand and gives up when the exit status is not 0.
 * The Pillow and djpeg readers have the tool write a side file next to the image, load it and
 * delete it, while the TIFF reader parses printed text.
 */
#include "ezimage/readers.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "ezimage/test_image.h"

namespace lv::test {

bool HaveTool(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // Folding standard error into the pipe puts a failing tool's message into the output, which the
  // readers pass on as the error.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit code and reports -1, the same as a pipe that never
  // opened.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HavePillow() {
  // The static runs the probe once per process, so later calls don't start Python again.
  static const bool have =
      HaveTool(kPython) && RunCommand(std::string(kPython) + " -c 'import PIL.Image'").status == 0;
  return have;
}

Decoded ReadWithPillow(const std::string& path) {
  Decoded decoded;
  const std::string samples = path + ".samples";
  const CommandResult run =
      RunCommand(std::string(kPython) + " " LUMENVISTA_SOURCE_DIR "/tests/ezimage/readback.py '" +
                 path + "' '" + samples + "'");
  if (run.status != 0) {
    decoded.error = run.output;
    return decoded;
  }
  std::istringstream line(run.output);
  line >> decoded.mode >> decoded.width >> decoded.height;
  decoded.samples = ReadFile(samples);
  std::remove(samples.c_str());
  decoded.ok = !line.fail();
  return decoded;
}

Decoded ReadWithDjpeg(const std::string& path) {
  Decoded decoded;
  const std::string pnm = path + ".pnm";
  const CommandResult run =
      RunCommand(std::string(kDjpeg) + " -pnm -outfile '" + pnm + "' '" + path + "'");
  if (run.status != 0) {
    decoded.error = run.output;
    return decoded;
  }
  const std::vector<uint8_t> bytes = ReadFile(pnm);
  std::remove(pnm.c_str());
  // "P5" or "P6", width, height, maximum 255, one whitespace byte, samples.
  std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  std::istringstream fields(head);
  int maximum = 0;
  fields >> decoded.mode >> decoded.width >> decoded.height >> maximum;
  if (fields.fail() || maximum != 255) {
    decoded.error = "unexpected PNM header";
    return decoded;
  }
  // Extraction stops right after the maximum, so one more byte skips the whitespace: for "P5\n5
  // 3\n255\n" the position is 10 and samples start at 11.
  const size_t start = static_cast<size_t>(fields.tellg()) + 1;
  decoded.samples.assign(bytes.begin() + static_cast<long>(start), bytes.end());
  decoded.ok = true;
  return decoded;
}

std::vector<uint8_t> TiffStripBytes(const std::string& path) {
  // tiffinfo -d prints each strip as " xx xx ..." lines after "Strip N:".
  const CommandResult run = RunCommand(std::string(kTiffInfo) + " -d '" + path + "'");
  std::vector<uint8_t> bytes;
  if (run.status != 0) return bytes;
  std::istringstream lines(run.output);
  std::string line;
  bool inStrips = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Strip ", 0) == 0) {
      inStrips = true;
      continue;
    }
    // Tag lines printed before the first strip can be indented too, so nothing counts as hex until
    // a strip heading has been seen.
    if (!inStrips || line.empty() || line[0] != ' ') continue;
    std::istringstream hex(line);
    std::string token;
    while (hex >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  }
  return bytes;
}

}  // namespace lv::test
