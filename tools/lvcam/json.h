// A small JSON value for lvcam's machine-readable output: built up in
// memory, rendered with two-space indentation, keys in insertion order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lvcam {

class Json {
 public:
  static Json Null() { return Json(Kind::kNull); }
  static Json Bool(bool value);
  static Json Int(int64_t value);
  // Rendered with up to `decimals` digits after the point, trailing zeros
  // dropped; a non-finite value becomes null.
  static Json Number(double value, int decimals = 3);
  static Json String(std::string_view value);
  static Json Object() { return Json(Kind::kObject); }
  static Json Array() { return Json(Kind::kArray); }

  // Appends to an object / array; returns *this for chaining.
  Json& Add(std::string_view key, Json value);
  Json& Push(Json value);

  std::string Render() const;

 private:
  enum class Kind { kNull, kScalar, kObject, kArray };
  explicit Json(Kind kind) : kind_(kind) {}
  void RenderTo(std::string* out, int indent) const;

  Kind kind_;
  std::string scalar_;  // rendered text of a scalar
  std::vector<std::pair<std::string, Json>> members_;
};

// The text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

}  // namespace lvcam
