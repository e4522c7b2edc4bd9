// The command line of lvcam: exit codes, the options every subcommand
// takes, and the value parsers whose messages name what was wrong. The
// options themselves are CLI11's; the checks here give them lvcam's
// messages and ranges.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lvcam {

// Exit codes of every subcommand.
enum Exit : int {
  kExitOk = 0,
  kExitFailure = 1,       // the library or the camera refused or failed
  kExitUsage = 2,         // unknown option, missing or bad value
  kExitNoCamera = 3,      // no camera found
  kExitFiles = 4,         // a directory or file could not be made or written
  kExitTimeout = 5,       // no frame arrived in time
  kExitUnplugged = 6,     // the camera went away while it streamed
  kExitInterrupted = 128  // plus the signal number
};

// --config, --verbose, --quiet: every subcommand has them. A --listen the
// command has (serve's) is checked here too: a host name alone listens on
// the default port, and a host that is none is refused with its value.
struct CommonOptions {
  std::string config;  // empty: the default path
  std::string device;  // -d: the camera to use (INDEX|NODE|USB-PATH|SERIAL); empty: the first
  bool verbose = false;
  bool quiet = false;
};
void AddCommonOptions(CLI::App* command, CommonOptions* options);

// A text option that remembers whether it was given.
struct TextOption {
  std::string value;
  CLI::Option* option = nullptr;
  bool Given() const { return option != nullptr && option->count() > 0; }
  const std::string* Get() const { return Given() ? &value : nullptr; }
};
TextOption* AddText(CLI::App* command, TextOption* target, const std::string& names,
                    const std::string& placeholder, const std::string& help);

// Checks for CLI11 with lvcam's messages ("'abc' is not a whole number",
// "0 is outside 1..100"); CLI11 puts the option's name in front.
CLI::Validator WholeNumber(int64_t minimum, int64_t maximum);
CLI::Validator PositiveSeconds(double maximum);

// Value parsers. On failure they return nothing and describe the problem,
// naming the option, in `error`.
std::optional<int64_t> ParseInteger(std::string_view option, std::string_view text, int64_t minimum,
                                    int64_t maximum, std::string* error);
std::optional<double> ParseNumber(std::string_view option, std::string_view text,
                                  std::string* error);
std::optional<bool> ParseOnOff(std::string_view option, std::string_view text, std::string* error);
// A comma-separated list of exactly `count` whole numbers; `allowOne` also
// takes a single number and repeats it.
std::optional<std::vector<int64_t>> ParseIntegerList(std::string_view option, std::string_view text,
                                                     size_t count, bool allowOne,
                                                     std::string* error);
// Splits at commas; empty items are kept so that callers can reject them.
std::vector<std::string_view> SplitList(std::string_view text);

}  // namespace lvcam
