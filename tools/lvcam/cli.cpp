/*
 * Turns option text into numbers, switches and lists, and offers the same checks to CLI11 as
 * validators. The Parse functions return nothing on failure and then put a message starting with
 * "--name: " into error, which they leave untouched on success. WholeNumber and PositiveSeconds
 * run those parsers under a dummy name and cut the prefix off again. ParseIntegerList splits first
 * and passes each item to ParseInteger, so a bad item is reported in that function's words.
 */
#include "cli.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lvcam {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

// "--name: " is CLI11's; the validators' messages start after it.
std::string WithoutOptionName(const std::string& message) {
  // Cuts at the first ": ", which belongs to the prefix, so a colon inside the quoted user text
  // further on survives.
  const size_t colon = message.find(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

}  // namespace

// CLI11 writes into these fields while it parses, so the CommonOptions object must outlive the
// command.
void AddCommonOptions(CLI::App* command, CommonOptions* options) {
  command
      ->add_option("-c,--config", options->config,
                   "configuration file (default $XDG_CONFIG_HOME/lumenvista/camera, else "
                   "~/.config/lumenvista/camera)")
      ->type_name("PATH");
  command->add_flag("-v,--verbose", options->verbose, "say more: every frame, every note");
  command->add_flag("-q,--quiet", options->quiet, "say only what went wrong");
}

TextOption* AddText(CLI::App* command, TextOption* target, const std::string& names,
                    const std::string& placeholder, const std::string& help) {
  // Parsing stores into target->value, and Given() later asks the saved option for its count;
  // target must therefore stay at the same address.
  target->option = command->add_option(names, target->value, help)->type_name(placeholder);
  return target;
}

CLI::Validator WholeNumber(int64_t minimum, int64_t maximum) {
  return CLI::Validator(
      [minimum, maximum](std::string& text) -> std::string {
        std::string error;
        // An empty string is CLI11's sign that the value passed; anything else is the message it
        // shows.
        if (ParseInteger("x", text, minimum, maximum, &error)) return {};
        return WithoutOptionName(error);
      },
      "");
}

CLI::Validator PositiveSeconds(double maximum) {
  return CLI::Validator(
      [maximum](std::string& text) -> std::string {
        std::string error;
        const auto value = ParseNumber("x", text, &error);
        if (!value) return WithoutOptionName(error);
        if (*value <= 0 || *value > maximum) {
          char limit[32];
          // %g drops trailing zeros, so a maximum of 60 is shown as 60 and not as 60.000000.
          std::snprintf(limit, sizeof limit, "%g", maximum);
          return text + " is outside 0.." + limit + " seconds";
        }
        return {};
      },
      "");
}

std::optional<int64_t> ParseInteger(std::string_view option, std::string_view text, int64_t minimum,
                                    int64_t maximum, std::string* error) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr != end turns away text with a number only at its start, such as "12ab".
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
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = copy.empty() ? 0.0 : std::strtod(copy.c_str(), &end);
  // The finite check is there because strtod accepts "inf" and "nan" and returns infinity for
  // values such as 1e999.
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
    // "1,,2" gives "1", "" and "2", and an empty text gives one empty item, so the result has at
    // least one element.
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
    // The 32-bit bounds let callers narrow the results to int32_t without loss.
    const auto value = ParseInteger(option, item, INT32_MIN, INT32_MAX, error);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  // Repeats a lone value: "5" with a count of 3 becomes 5, 5, 5. A full list already has count
  // items and stays as it is.
  values.resize(count, values.front());
  return values;
}

}  // namespace lvcam
