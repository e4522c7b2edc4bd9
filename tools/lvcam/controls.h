// The camera's controls in one shape for every consumer (lvcam info, get
// and set, the web view's JSON API): each has one name, a value, a range
// (min, max, step) or options, the camera's default and a unit, read
// through the public functions. Setting one checks the value against the
// camera's own range first and reads it back after; a value typed on the
// command line becomes the JSON the web view would send, so that both take
// the same checks and get the same messages.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lvcam {

using Json = nlohmann::ordered_json;

// Rendered with two-space indentation; text that is not UTF-8 is replaced,
// never passed through, so the output always parses.
std::string DumpJson(const Json& json, int indent = 2);

// "eb1a" and "eb1a:7585".
std::string HexId(int32_t id);

// Every control: {"exposure": {"label", "type", "value", "min", "max",
// "step", "default", "unit", ...}, ...}. `streamFourcc` is the format the
// frames come in when known (0 otherwise).
Json DescribeControls(const char* name, uint32_t streamFourcc = 0);
// One of them; `key` must name a control.
Json DescribeControl(const char* name, std::string_view key, uint32_t streamFourcc = 0);

// The names, in the order DescribeControls gives them.
std::vector<std::string> ControlKeys();

// What a control is without a camera to ask: for the programs that must
// name and type the controls before any camera is open.
struct ControlShape {
  std::string key;
  std::string label;
  std::string type;  // "integer", "number", "boolean", "menu", "flags"
  std::string unit;  // "" for none
  // The camera's power-on value; null for a menu whose options only a
  // camera can tell (the resolution).
  Json byDefault;
};
std::vector<ControlShape> ControlShapes();
bool IsControl(std::string_view key);
// "no control 'x'", with the names there are.
std::string UnknownControl(std::string_view key);

// How long a value set lasts.
enum class Keeping {
  kSets,    // configuration sets keep it
  kCamera,  // the camera holds it while powered; no set keeps it
  kRun,     // the library's decode or stream: lost when the program ends
};
// `key` must name a control.
Keeping ControlKeeping(std::string_view key);
// The command-line option that sets it too ("--gain"); `key` must name a
// control.
std::string ControlOption(std::string_view key);

// A value as the command line gives it ("40", "12.5", "on", "1280x720",
// "jpg,png") made the JSON the web view sends for it; text that is not a
// value of the control's type stays text, which SetControl then refuses
// with the type's message. `key` must name a control.
Json ControlValueFromText(std::string_view key, std::string_view text);
// A value as lvcam prints it and takes it back: "on", "2.3", "jpg,png",
// "-" for none.
std::string ControlText(const Json& value);

// NAME=VALUE from the command line.
struct Assignment {
  std::string key;
  Json value;
};
// The assignment, or nothing with the problem in `error` (not NAME=VALUE,
// no such control).
std::optional<Assignment> ParseAssignment(std::string_view text, std::string* error);

struct ControlError {
  int status = 0;  // HTTP-like: 404 unknown control, 400 bad value, 500 the camera failed
  std::string message;
};

// Checks `value` for control `key` against its type and the camera's
// range or options without changing anything. True, or false with the
// reason.
bool CheckControl(const char* name, std::string_view key, const Json& value, ControlError* error);
// Checks and sets control `key` to `value`. True, or false with the reason.
bool SetControl(const char* name, std::string_view key, const Json& value, ControlError* error);

}  // namespace lvcam
