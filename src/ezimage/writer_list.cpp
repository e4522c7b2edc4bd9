#include "ezimage/writer_list.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "ezimage/bmp_writer.h"
#include "ezimage/jpeg_writer.h"
#include "ezimage/output_stream.h"
#include "ezimage/png_writer.h"
#include "ezimage/tiff_writer.h"
#include "platform/debug.h"

namespace lv {
namespace {

constexpr size_t kMaxExtension = 128;

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a description's patterns, "(*.ext;*.ext2)", claim `extension`:
// a pattern claims it when its letters and digits after a dot are exactly
// the extension, ignoring case.
bool Claims(std::string_view description, std::string_view extension) {
  size_t at = description.find('(');
  if (at == std::string_view::npos) return false;
  for (;;) {
    at = description.find('.', at + 1);
    if (at == std::string_view::npos) return false;
    size_t matched = 0;
    size_t next = at + 1;
    while (matched < extension.size() && next < description.size() && IsAlnum(description[next]) &&
           Lower(description[next]) == Lower(extension[matched])) {
      ++matched;
      ++next;
    }
    if (matched == extension.size() &&
        (next >= description.size() || !IsAlnum(description[next]))) {
      return true;
    }
    at += matched;
  }
}

// A save that failed, and why: a deferred save has nobody to tell but the
// debug output, and a failed save's result says only that it failed.
template <class Why>
void ReportNotSaved(platform::DebugOutput* debug, const std::string& fileName, Why why) {
  platform::ReportFailure(debug, [&] {
    return "could not save " + (fileName.empty() ? std::string("an image") : fileName) + ": " +
           why();
  });
}

std::string ImageFacts(const ImageRef& image) {
  return std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + ", " +
         std::to_string(image.Channels()) + " channels of " +
         std::to_string(image.BitsPerSample()) + " bits";
}

// The writer gave up: the file's failed step when it met one, else the
// image, which the writer would not take.
std::string WriterFailure(const ImageWriter& writer, const ImageRef& image) {
  const FileFailure f = LastFileFailure();
  if (f.step != nullptr) {
    return std::string("cannot ") + f.step + " the file: " + platform::ErrorText(f.error);
  }
  return "the writer for " + writer.Description() + " did not take the image (" +
         ImageFacts(image) + ")";
}

}  // namespace

// Nothing thrown inside (no memory, a lock the system refuses) leaves these
// functions: the operation then simply does not happen.

ImageWriters::ImageWriters(platform::DebugOutput* debug) : debug_(debug) {
  try {
    std::vector<std::unique_ptr<Registered>> entries;
    entries.reserve(4);
    for (int i = 0; i < 4; ++i) entries.push_back(std::make_unique<Registered>());
    entries[0]->writer = std::make_unique<BmpWriter>();
    entries[1]->writer = std::make_unique<JpegWriter>();
    entries[2]->writer = std::make_unique<TiffWriter>();
    entries[3]->writer = std::make_unique<PngWriter>();
    entries_ = std::move(entries);
  } catch (...) {
  }
}

ImageWriters::~ImageWriters() = default;

ImageWriters::Registered* ImageWriters::FindEntry(std::string_view fileName) const {
  if (fileName.size() < 2) return nullptr;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string_view extension = fileName.substr(dot + 1);
  size_t length = 0;
  while (length < extension.size() && length < kMaxExtension && IsAlnum(extension[length])) {
    ++length;
  }
  extension = extension.substr(0, length);
  for (const auto& entry : entries_) {
    if (Claims(entry->writer->Description(), extension)) return entry.get();
  }
  return nullptr;
}

ImageWriter* ImageWriters::Find(std::string_view fileName) const {
  try {
    Registered* entry = FindEntry(fileName);
    return entry != nullptr ? entry->writer.get() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

bool ImageWriters::Save(const std::string& fileName, const ImageRef& image) {
  if (fileName.empty() || !image) {
    ReportNotSaved(debug_, fileName, [&] {
      return std::string(fileName.empty() ? "there is no file name" : "there is no image");
    });
    return false;
  }
  const int channels = image.Channels();
  if (channels != 1 && channels != 3 && channels != 4) {
    ReportNotSaved(debug_, fileName,
                   [&] { return "images have 1, 3 or 4 channels, not " + ImageFacts(image); });
    return false;
  }
  try {
    Registered* entry = FindEntry(fileName);
    if (entry == nullptr) {
      ReportNotSaved(debug_, fileName, [] { return std::string("no writer takes its extension"); });
      return false;
    }
    std::lock_guard saving(entry->saving);
    entry->writer->SetFileName(fileName);
    ForgetFileFailure();
    if (entry->writer->WriteToFile(image)) return true;
    ReportNotSaved(debug_, fileName, [&] { return WriterFailure(*entry->writer, image); });
    return false;
  } catch (...) {
    ReportNotSaved(debug_, fileName, [] { return std::string("out of memory"); });
    return false;
  }
}

bool ImageWriters::Save(const char* fileName, const ImageRef& image) {
  if (fileName == nullptr || fileName[0] == '\0') {
    ReportNotSaved(debug_, std::string(), [] { return std::string("there is no file name"); });
    return false;
  }
  try {
    return Save(std::string(fileName), image);
  } catch (...) {
    return false;
  }
}

namespace {

constexpr struct {
  int bit;
  const char* extension;
} kFormatOrder[] = {
    {kFormatJpeg, ".jpg"}, {kFormatBmp, ".bmp"}, {kFormatPng, ".png"}, {kFormatTiff, ".tif"}};

}  // namespace

int RequestedFormats(int formatBits) {
  int requested = 0;
  for (const auto& format : kFormatOrder) {
    if ((formatBits & format.bit) != 0) ++requested;
  }
  return requested;
}

int ImageWriters::SaveForFormatBits(const std::string& base, int formatBits,
                                    const ImageRef& image) {
  // An empty base would leave names that are only an extension.
  if (base.empty()) return 0;
  int written = 0;
  for (const auto& format : kFormatOrder) {
    if ((formatBits & format.bit) == 0) continue;
    try {
      if (Save(base + format.extension, image)) ++written;
    } catch (...) {
      // No room for the name: this format is skipped like a failed write.
    }
  }
  return written;
}

}  // namespace lv
