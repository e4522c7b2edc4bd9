/*
 * Turns the text of -o and --formats into a naming rule and applies it to one frame number at a
 * time. Parse settles the directory, the text around the frame field, the padding and the format
 * bits, with FindField scanning the file name for the field. It refuses a field too narrow for the
 * highest frame number and a fixed name for several pictures, so it needs both counts before the
 * first frame is saved. Base then builds a path without its extension, and Files adds the
 * extensions of the chosen formats.
 */
#include "output_names.h"

#include <lumenvista/hdcam.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "settings.h"

namespace lvcam {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values, so a plain char above 127 has to pass through
  // unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The format bit an extension names ("jpg" ...), 0 for none.
int32_t FormatOfExtension(std::string_view extension) {
  const std::string e = Lower(extension);
  if (e == "jpg" || e == "jpeg") return HD_FORMAT_JPEG;
  if (e == "png") return HD_FORMAT_PNG;
  if (e == "bmp") return HD_FORMAT_BMP;
  if (e == "tif" || e == "tiff") return HD_FORMAT_TIFF;
  return 0;
}

struct Field {
  size_t begin = 0, end = 0;  // in the name
  int width = 0;
  bool zeros = false;
};

// Finds the one frame field of a file name; "%%" is a percent sign, kept
// as one in head and tail. False with `error` for anything else after %.
bool FindField(std::string_view name, std::optional<Field>* field, std::string* literal,
               std::string* error) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      *literal += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      *literal += '%';
      ++i;
      continue;
    }
    Field f;
    // Counted in the literal, where "%%" has shrunk to one character and the field is absent:
    // "a%%b%04d.png" gives "a%b.png" and begin 3, where Parse cuts head from tail.
    f.begin = literal->size();
    size_t j = i + 1;
    if (j < name.size() && name[j] == '0') {
      f.zeros = true;
      ++j;
    }
    // The width stops growing once it reaches 100, so a long run of digits cannot overflow the
    // int.
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && f.width < 100) {
      f.width = f.width * 10 + (name[j] - '0');
      ++j;
    }
    // Twenty digits hold the largest uint64_t, so a wider field is refused. A name that ends right
    // after % lands here too, and substr clips the quoted piece.
    if (j >= name.size() || (name[j] != 'd' && name[j] != 'u') || f.width > 20) {
      *error = "-o: '" + std::string(name.substr(i, j + 1 - i)) +
               "' is not a frame field (use %d or %04d; %% for a percent sign)";
      return false;
    }
    if (*field) {
      *error = "-o: the pattern has more than one frame field";
      return false;
    }
    *field = f;
    i = j;
  }
  return true;
}

}  // namespace

int Digits(uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

std::optional<OutputNames> OutputNames::Parse(std::string_view out, std::string_view formats,
                                              uint64_t largest, uint64_t pictures,
                                              std::string_view defaultStem, std::string* error,
                                              int32_t defaultFormat, bool bareIsDirectory) {
  OutputNames names;
  int32_t asked = 0;
  if (!formats.empty()) {
    const auto bits = ParseFormats("formats", formats, error);
    if (!bits) return std::nullopt;
    if (*bits == 0) {
      *error = "--formats: no format given";
      return std::nullopt;
    }
    asked = *bits;
  }
  if (out == "-") {
    if (asked != 0) {
      *error = "-o - writes the frames themselves; --formats does not apply";
      return std::nullopt;
    }
    names.stdout_ = true;
    return names;
  }
  std::error_code ec;
  const std::string text = out.empty() ? std::string(".") : std::string(out);
  // An empty -o has become "." by now, so back() has a character to read. The slash marks a
  // directory even when the path does not exist yet.
  bool isDirectory = text.back() == '/' || fs::is_directory(text, ec);
  if (!isDirectory && bareIsDirectory) {
    const std::string last = fs::path(text).filename().string();
    isDirectory = last.find('%') == std::string::npos &&
                  (last.find('.') == std::string::npos || last == "." || last == "..");
  }
  std::string fileName;
  if (isDirectory) {
    names.namesDirectory_ = true;
    names.directory_ = fs::absolute(text).lexically_normal().string();
    // A directory gets the default names: at least four digits, and as
    // wide as the largest number.
    names.head_ = std::string(defaultStem) + "-";
    names.field_ = true;
    names.zeros_ = true;
    // With largest 250 the width is 4 (0007), with 12345 it is 5 (00007), so the names sort in
    // frame order.
    names.width_ = std::max(4, Digits(largest));
  } else {
    const fs::path path(text);
    const std::string parent = path.parent_path().string();
    if (parent.find('%') != std::string::npos) {
      *error = "-o: the frame field belongs in the file name, not in the directory";
      return std::nullopt;
    }
    names.directory_ = fs::absolute(parent.empty() ? "." : parent).lexically_normal().string();
    fileName = path.filename().string();
    std::optional<Field> field;
    std::string literal;
    if (!FindField(fileName, &field, &literal, error)) return std::nullopt;
    // The extension counts only behind the field: "run.2-%03d" has none.
    size_t dot = literal.rfind('.');
    // "run.2-%03d" leaves "run.2-" with begin 6 and the dot at 3, so the dot is dropped.
    // "shot-%d.png" leaves "shot-.png" with both at 5, and the dot counts.
    if (dot != std::string::npos && field && dot < field->begin) dot = std::string::npos;
    if (dot != std::string::npos && dot > 0) {
      const std::string extension = literal.substr(dot + 1);
      const int32_t bit = FormatOfExtension(extension);
      if (bit == 0) {
        *error = "-o: unknown picture extension '." + extension + "' (jpg, png, bmp, tif)";
        return std::nullopt;
      }
      // asked may hold several bits, so .png together with a request for both jpg and png is
      // refused as well.
      if (asked != 0 && asked != bit) {
        *error = "-o names a ." + extension + " file but --formats asks for " + FormatNames(asked) +
                 "; give one of them";
        return std::nullopt;
      }
      asked = bit;
      names.extension_ = literal.substr(dot);
      // The dot is at or behind begin, so this cut leaves the field's offset valid for the substr
      // calls below.
      literal.resize(dot);
    }
    if (literal.empty() && !field) {
      *error = "-o: no file name in '" + text + "'";
      return std::nullopt;
    }
    if (field) {
      names.field_ = true;
      names.width_ = field->width;
      names.zeros_ = field->zeros;
      names.head_ = literal.substr(0, field->begin);
      names.tail_ = literal.substr(field->begin);
      // A bare %d has width 0 and is never too narrow. "%03d" with largest 1000 needs 4 digits and
      // is refused.
      if (field->width != 0 && Digits(largest) > field->width) {
        const std::string written =
            "%" + std::string(field->zeros ? "0" : "") + std::to_string(field->width) + "d";
        *error = "-o: frame numbers up to " + std::to_string(largest) + " need " +
                 std::to_string(Digits(largest)) + " digits but " + written + " gives " +
                 std::to_string(field->width) + " (write %0" + std::to_string(Digits(largest)) +
                 "d)";
        return std::nullopt;
      }
    } else {
      // Without a field Base returns the same path for any number, so a second picture would land
      // on the first.
      if (pictures > 1) {
        *error = "-o: " + std::to_string(pictures) +
                 " pictures are saved but the name has no frame field (add %04d)";
        return std::nullopt;
      }
      names.head_ = literal;
    }
  }
  names.formats_ = asked != 0 ? asked : defaultFormat;
  return names;
}

std::string OutputNames::Base(uint64_t number) const {
  std::string name = head_;
  if (field_) {
    std::string digits = std::to_string(number);
    // The width is a minimum: 7 in a zeroed field of 4 becomes 0007, while a longer number is
    // written in full.
    if (static_cast<int>(digits.size()) < width_) {
      digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeros_ ? '0' : ' ');
    }
    name += digits;
  }
  name += tail_;
  return (fs::path(directory_) / name).string();
}

std::vector<OutputNames::File> OutputNames::Files(uint64_t number) const {
  std::vector<File> files;
  const std::string base = Base(number);
  for (const auto& [bit, extension] : FormatExtensions()) {
    if ((formats_ & bit) == 0) continue;
    File f;
    f.library = base + "." + extension;
    // The names differ when the user's spelling is not the library's, as with "shot.JPEG". Parse
    // leaves a single format bit beside a written extension, so two formats do not share one
    // wanted name.
    f.wanted = extension_.empty() ? f.library : base + extension_;
    files.push_back(f);
  }
  return files;
}

}  // namespace lvcam
