#include "cli.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lvcam {
namespace {

const OptionSpec* Find(const CommandSpec& command, std::string_view name) {
  for (const auto& group : command.options) {
    for (const auto& option : group) {
      if (option.name == name) return &option;
    }
  }
  return nullptr;
}

// Appended piece by piece, as in CommandHelp.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

const std::string* ParsedOptions::Value(std::string_view name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

bool ParseOptions(const CommandSpec& command, std::span<char* const> args, ParsedOptions* out,
                  std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i] != nullptr ? args[i] : "";
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out->positionals_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-' && arg != "-h") {
      // A negative number is an argument; any other single dash is not ours.
      if (arg[1] >= '0' && arg[1] <= '9') {
        out->positionals_.emplace_back(arg);
        continue;
      }
      *error = "unknown option " + Quoted(arg);
      return false;
    }
    std::string_view name = arg == "-h" ? std::string_view("help") : arg.substr(2);
    std::optional<std::string_view> inlineValue;
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* spec = Find(command, name);
    if (spec == nullptr) {
      *error = "unknown option " + Quoted("--" + std::string(name));
      return false;
    }
    if (out->Has(name)) {
      *error = "option --" + std::string(name) + " is given twice";
      return false;
    }
    std::string value;
    if (spec->placeholder.empty()) {
      if (inlineValue) {
        *error = "option --" + std::string(name) + " takes no value";
        return false;
      }
    } else if (inlineValue) {
      value = std::string(*inlineValue);
    } else {
      if (i + 1 >= args.size() || args[i + 1] == nullptr) {
        *error = "option --" + std::string(name) + " needs a value (" +
                 std::string(spec->placeholder) + ")";
        return false;
      }
      value = args[++i];
    }
    if (!spec->placeholder.empty() && value.empty()) {
      *error = "option --" + std::string(name) + " needs a value (" +
               std::string(spec->placeholder) + ")";
      return false;
    }
    out->values_.emplace(std::string(name), std::move(value));
  }
  return true;
}

// Built by appending: g++ 12 at -O3 warns wrongly (-Wrestrict) about a
// literal prepended to a temporary string.
std::string CommandHelp(const CommandSpec& command) {
  std::string text = "usage: lvcam ";
  text += command.name;
  if (!command.usage.empty()) {
    text += ' ';
    text += command.usage;
  }
  text += "\n\n";
  text += command.summary;
  text += '\n';
  if (!command.details.empty()) {
    text += '\n';
    text += command.details;
    text += '\n';
  }
  size_t width = 0;
  for (const auto& group : command.options) {
    for (const auto& option : group) {
      width = std::max(width, option.name.size() + option.placeholder.size() + 3);
    }
  }
  text += "\noptions:\n";
  for (const auto& group : command.options) {
    for (const auto& option : group) {
      std::string left = "--";
      left += option.name;
      if (!option.placeholder.empty()) {
        left += ' ';
        left += option.placeholder;
      }
      text += "  ";
      text += left;
      text.append(width + 2 - left.size(), ' ');
      text += option.help;
      text += '\n';
    }
  }
  return text;
}

std::optional<int64_t> ParseInteger(std::string_view option, std::string_view text, int64_t minimum,
                                    int64_t maximum, std::string* error) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    *error = "--" + std::string(option) + ": " + Quoted(text) + " is not a whole number";
    return std::nullopt;
  }
  if (value < minimum || value > maximum) {
    *error = "--" + std::string(option) + ": " + std::string(text) + " is outside " +
             std::to_string(minimum) + ".." + std::to_string(maximum);
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseNumber(std::string_view option, std::string_view text,
                                  std::string* error) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = copy.empty() ? 0.0 : std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) {
    *error = "--" + std::string(option) + ": " + Quoted(text) + " is not a number";
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ParseOnOff(std::string_view option, std::string_view text, std::string* error) {
  if (text == "on" || text == "1" || text == "yes") return true;
  if (text == "off" || text == "0" || text == "no") return false;
  *error = "--" + std::string(option) + ": " + Quoted(text) + " is neither on nor off";
  return std::nullopt;
}

std::vector<std::string_view> SplitList(std::string_view text) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.push_back(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

std::optional<std::vector<int64_t>> ParseIntegerList(std::string_view option, std::string_view text,
                                                     size_t count, bool allowOne,
                                                     std::string* error) {
  const auto items = SplitList(text);
  if (items.size() != count && !(allowOne && items.size() == 1)) {
    *error = "--" + std::string(option) + ": " + Quoted(text) + " needs " + std::to_string(count) +
             " comma-separated numbers" + (allowOne ? " or one" : "");
    return std::nullopt;
  }
  std::vector<int64_t> values;
  for (const auto item : items) {
    const auto value = ParseInteger(option, item, INT32_MIN, INT32_MAX, error);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  values.resize(count, values.front());
  return values;
}

}  // namespace lvcam
