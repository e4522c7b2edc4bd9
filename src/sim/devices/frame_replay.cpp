#include "sim/devices/frame_replay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/formats.h"

namespace lv::sim {
namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    // An empty file counts as read and yields zero bytes.
    ok = size == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

FrameReplay::FrameReplay(const std::string& directory) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(directory, ec)) {
    if (!item.is_regular_file(ec)) continue;
    const platform::Format* format =
        platform::FormatOfFileExtension(item.path().extension().string());
    if (format == nullptr) continue;
    entries_.push_back(
        Entry{item.path().string(), item.path().filename().string(), format->subtype});
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

bool FrameReplay::Next(const platform::Guid& subtype, std::vector<uint8_t>* bytes,
                       std::string* name) {
  // One full round at most, so the call ends even if no file fits; with an empty list the body,
  // and its modulo by zero, is not reached.
  for (size_t tried = 0; tried < entries_.size(); ++tried) {
    const Entry& e = entries_[next_];
    // The cursor moves on before the checks, so a skipped or unreadable file does not hold it up:
    // with a.jpg, b.yuy2 and c.jpg, MJPG requests get a, c, a.
    next_ = (next_ + 1) % entries_.size();
    if (e.subtype != subtype) continue;
    if (!ReadFile(e.path, bytes)) continue;
    *name = e.name;
    return true;
  }
  return false;
}

}  // namespace lv::sim
