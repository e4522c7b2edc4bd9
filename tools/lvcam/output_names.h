// Where pictures go: `-o` as a name pattern with one printf-style frame
// field ("shot-%06d.png", the extension choosing the format), a directory
// (the default names in it), or "-" (the frames on standard output).
// Frame numbers never change width silently: the default field is at least
// four digits and as wide as the largest number, and a pattern whose field
// is too narrow for the frames asked for is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lvcam {

class OutputNames {
 public:
  // `out`: what -o says (empty: the current directory). `formats`: what
  // -f says (empty: the extension's format, else jpg). `largest`: the
  // highest frame number that will be written; `pictures`: how many.
  // `defaultStem`: the name in a directory ("frame" gives frame-0001).
  // `defaultFormat`: the format when neither -f nor an extension says.
  // `bareIsDirectory`: a name with neither a frame field nor an extension
  // ("shots", "run/new") is a directory, made when missing; otherwise it
  // is a file name that gets the format's extension.
  static std::optional<OutputNames> Parse(std::string_view out, std::string_view formats,
                                          uint64_t largest, uint64_t pictures,
                                          std::string_view defaultStem, std::string* error,
                                          int32_t defaultFormat = 8, bool bareIsDirectory = true);

  bool ToStdout() const { return stdout_; }
  // The directory the pictures go to (absolute, normalised).
  const std::string& Directory() const { return directory_; }
  // Whether -o named that directory itself (which may then be made), not
  // a file in it.
  bool NamesDirectory() const { return namesDirectory_; }
  // HD_FORMAT_* bits to write.
  int32_t Formats() const { return formats_; }
  // The base the library appends ".jpg" ... to, for frame `number`.
  std::string Base(uint64_t number) const;
  // The files frame `number` becomes, with the library's name of each
  // (base + its extension) beside the name wanted.
  struct File {
    std::string library;  // what HdSaveFile writes
    std::string wanted;   // what the user asked for
  };
  std::vector<File> Files(uint64_t number) const;

 private:
  bool stdout_ = false;
  std::string directory_;
  bool namesDirectory_ = false;
  std::string head_, tail_;  // file name around the field
  bool field_ = false;
  int width_ = 0;
  bool zeros_ = false;
  std::string extension_;  // as written (".jpeg", ".PNG"), or empty
  int32_t formats_ = 0;
};

// Decimal digits of `n` (1 for 0).
int Digits(uint64_t n);

}  // namespace lvcam
