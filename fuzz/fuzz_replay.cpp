// A replay directory as a user may fill it: files, directories and
// symbolic links (to entries, to nothing, in loops) under any names. The
// directory is rebuilt in a scratch place for every input, then each
// subtype is played by a reader of its own, twice round. Besides any
// memory fault:
//   - a subtype plays exactly the regular files (reached through links
//     too) whose extension, in any case, is its own, in name order,
//     looping, each with exactly its bytes;
//   - a subtype with no such file plays nothing.
//
// Input: records of one byte (kind in the low 2 bits, name length above),
// the name, one byte of content length and the content. Kinds: 0 file,
// 1 directory, 2 link to the entry named by the content, 3 file whose name
// gets an extension picked by the content's first byte. '/' and NUL in
// names become '_'.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/video.h"
#include "sim/devices/frame_replay.h"

namespace {

namespace fs = std::filesystem;
using lv::platform::Guid;

// Removed with what it holds when the process exits normally.
const std::string& Scratch() {
  static const std::string* dir = [] {
    auto* path = new std::string((fs::temp_directory_path() / "lv_fuzz_replay_XXXXXX").string());
    if (mkdtemp(path->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*dir, ec);
    });
    return path;
  }();
  return *dir;
}

struct Entry {
  int kind;  // 0 file, 1 directory, 2 link
  std::vector<uint8_t> content;
  std::string target;
};

std::string CleanName(const uint8_t* p, size_t n) {
  std::string name(reinterpret_cast<const char*>(p), n);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  return name;
}

// Follows links as opening the file would; null for anything that is not
// finally a regular file.
const Entry* Resolve(const std::map<std::string, Entry>& entries, std::string name) {
  for (int hops = 0; hops < 40; ++hops) {
    const auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    if (it->second.kind != 2) return it->second.kind == 0 ? &it->second : nullptr;
    name = it->second.target;
  }
  return nullptr;
}

// The extension as the file system library sees it: from the last dot,
// unless that dot starts the name.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string e = name.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

struct Played {
  const Guid* subtype;
  std::vector<std::string> extensions;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {".jpg",   ".JPEG", ".yuy2", ".UYVY",
                                            ".rgb24", ".txt",  ".Jpg",  ""};
  const fs::path dir = Scratch();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) fs::remove_all(item.path(), ec);

  std::map<std::string, Entry> entries;
  size_t at = 0;
  while (at < size) {
    const int kind = data[at] & 3;
    const size_t nameLength = data[at] >> 2;
    ++at;
    if (size - at < nameLength + 1) break;
    std::string name = CleanName(data + at, nameLength);
    at += nameLength;
    const size_t contentLength = std::min<size_t>(data[at], size - at - 1);
    ++at;
    const std::vector<uint8_t> content(data + at, data + at + contentLength);
    at += contentLength;
    if (kind == 3) name += kExtensions[content.empty() ? 7 : content[0] % 8];
    if (name.empty() || name == "." || name == ".." || entries.count(name) != 0) continue;
    const fs::path where = dir / name;
    Entry e{kind == 3 ? 0 : kind, content, {}};
    bool made = false;
    if (e.kind == 0) {
      std::ofstream out(where, std::ios::binary);
      out.write(reinterpret_cast<const char*>(content.data()),
                static_cast<std::streamsize>(content.size()));
      made = static_cast<bool>(out);
    } else if (e.kind == 1) {
      made = fs::create_directory(where, ec);
    } else {
      e.target = CleanName(content.data(), content.size());
      made = !e.target.empty() && symlink(e.target.c_str(), where.c_str()) == 0;
    }
    if (made) entries.emplace(name, std::move(e));
  }

  const Played played[] = {{&lv::platform::kSubtypeMjpg, {".jpg", ".jpeg"}},
                           {&lv::platform::kSubtypeYuy2, {".yuy2"}},
                           {&lv::platform::kSubtypeUyvy, {".uyvy"}},
                           {&lv::platform::kSubtypeRgb24, {".rgb24"}},
                           {&lv::platform::kFormatVideoInfo, {}}};  // no subtype
  for (const Played& p : played) {
    std::vector<std::pair<std::string, const Entry*>> expected;  // in name order
    for (const auto& [name, entry] : entries) {
      const std::string e = Extension(name);
      const Entry* file = Resolve(entries, name);
      if (file != nullptr &&
          std::find(p.extensions.begin(), p.extensions.end(), e) != p.extensions.end()) {
        expected.emplace_back(name, file);
      }
    }
    lv::sim::FrameReplay replay(dir.string());
    std::vector<uint8_t> bytes;
    std::string name;
    if (expected.empty()) {
      FUZZ_CHECK(!replay.Next(*p.subtype, &bytes, &name));
      continue;
    }
    for (size_t i = 0; i < 2 * expected.size(); ++i) {
      FUZZ_CHECK(replay.Next(*p.subtype, &bytes, &name));
      const auto& want = expected[i % expected.size()];
      FUZZ_CHECK(name == want.first);
      FUZZ_CHECK(bytes == want.second->content);
    }
  }
  return 0;
}
