// The camera's controls in one shape for every consumer (lvcam info, the
// web view's JSON API): each has a value, a range (min, max, step), the
// camera's default and a unit, read through the public functions; setting
// one checks the value against the camera's own range first and reads it
// back after.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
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

struct ControlError {
  int status = 0;  // HTTP-like: 404 unknown control, 400 bad value, 500 the camera failed
  std::string message;
};

// Sets control `key` to `value`. True, or false with the reason.
bool SetControl(const char* name, std::string_view key, const Json& value, ControlError* error);

// The keys, in the order DescribeControls gives them.
std::vector<std::string> ControlKeys();

}  // namespace lvcam
