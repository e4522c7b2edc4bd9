// The command line of lvcam: a table of options per subcommand, a parser
// that knows nothing but that table, and the value parsers whose messages
// name the option that was wrong.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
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

struct OptionSpec {
  std::string_view name;         // without the leading dashes
  std::string_view placeholder;  // empty for a flag without a value
  std::string_view help;
};

struct CommandSpec {
  std::string_view name;
  std::string_view usage;    // after "lvcam NAME "
  std::string_view summary;  // one line for lvcam --help
  std::string_view details;  // paragraph(s) for lvcam NAME --help, may be empty
  std::vector<std::span<const OptionSpec>> options;
};

class ParsedOptions {
 public:
  bool Has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  // The value of an option that takes one; null when absent.
  const std::string* Value(std::string_view name) const;
  const std::vector<std::string>& Positionals() const { return positionals_; }

 private:
  friend bool ParseOptions(const CommandSpec&, std::span<char* const>, ParsedOptions*,
                           std::string*);
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> positionals_;
};

// Parses the arguments after the subcommand. "--name value" and
// "--name=value" both work; "--" ends the options. An option that is not in
// the table, a missing value, a value given to a flag or an option given
// twice is an error described in `error`.
bool ParseOptions(const CommandSpec& command, std::span<char* const> args, ParsedOptions* out,
                  std::string* error);

// The --help text of a subcommand.
std::string CommandHelp(const CommandSpec& command);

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
