#include "cli.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lvcam {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

// What a time in seconds may be; 0 is not one (nothing could arrive in it).
std::string SecondsAllowed(double maximum) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", maximum);
  return std::string("is not a time allowed here: more than 0 and at most ") + limit + " seconds";
}

// "--name: " is CLI11's; the validators' messages start after it.
std::string WithoutOptionName(const std::string& message) {
  // Cuts at the first ": ", which belongs to the prefix, so a colon inside the quoted user text
  // further on survives.
  const size_t colon = message.find(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

// serve's default port, for a --listen that names only the host.
constexpr char kDefaultPort[] = "8080";

bool HostNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// --listen as HOST:PORT, [ADDRESS]:PORT, PORT or HOST: a host alone gets
// the default port; the port itself is checked where it is read.
std::string ListenWithPort(std::string& text) {
  const std::string allowed = " (HOST, HOST:PORT, [ADDRESS]:PORT or PORT)";
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    const std::string address = close == std::string::npos ? "" : text.substr(1, close - 1);
    const bool literal = !address.empty() && address.find_first_not_of(
                                                 "0123456789abcdefABCDEF:.%") == std::string::npos;
    if (!literal || (close + 1 < text.size() && text[close + 1] != ':')) {
      return Quoted(text) + " is not an address in brackets" + allowed;
    }
    if (close + 1 == text.size()) text += std::string(":") + kDefaultPort;
    return {};
  }
  const size_t colon = text.find(':');
  if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
    return Quoted(text) + " has more than one colon: write an IPv6 address in brackets, " +
           "[::1]:8080";
  }
  const std::string host = text.substr(0, colon);
  if (!std::all_of(host.begin(), host.end(), HostNameCharacter)) {
    return Quoted(host) + " is not a host name or address" + allowed;
  }
  const bool portAlone =
      colon == std::string::npos && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (colon == std::string::npos && !portAlone) text += std::string(":") + kDefaultPort;
  return {};
}

}  // namespace

void AddCommonOptions(CLI::App* command, CommonOptions* options) {
  command
      ->add_option("-c,--config", options->config,
                   "configuration file (default $XDG_CONFIG_HOME/lumenvista/camera, else "
                   "~/.config/lumenvista/camera)")
      ->type_name("PATH");
  command
      ->add_option("-d,--device", options->device,
                   "the camera to use when several are attached: its index in lvcam list, its "
                   "capture node, control node, USB path or serial number (default the first)")
      ->type_name("INDEX|NODE|USB-PATH|SERIAL");
  command->add_flag("-v,--verbose", options->verbose, "say more: every frame, every note");
  command->add_flag("-q,--quiet", options->quiet, "say only what went wrong");
  // The one option with a host in it: serve's --listen, which takes a host
  // name alone too.
  if (CLI::Option* listen = command->get_option_no_throw("--listen")) {
    listen->transform(CLI::Validator(ListenWithPort, ""));
  }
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
        if (*value <= 0 || *value > maximum) return text + " " + SecondsAllowed(maximum);
        return {};
      },
      "");
}

std::optional<int64_t> ParseInteger(std::string_view option, std::string_view text, int64_t minimum,
                                    int64_t maximum, std::string* error) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    *error = "--" + std::string(option) + ": " + Quoted(text) + " is not a whole number";
    // The camera's own ranges are checked later, with the camera's words.
    if (minimum > INT32_MIN || maximum < INT32_MAX) {
      *error += " (" + std::to_string(minimum) + ".." + std::to_string(maximum) + ")";
    }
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
  std::string word(text);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* on : {"on", "1", "yes", "true"}) {
    if (word == on) return true;
  }
  for (const char* off : {"off", "0", "no", "false"}) {
    if (word == off) return false;
  }
  *error = "--" + std::string(option) + ": " + Quoted(text) +
           " is neither on nor off (on, yes, true, 1; off, no, false, 0)";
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
