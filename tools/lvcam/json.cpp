/*
 * Builds a tree of values and turns it into indented text. Scalars are rendered as soon as they
 * are made, so RenderTo has just brackets, keys, commas and indentation to add while it walks the
 * tree. Objects and arrays share one child list, in which array elements carry an empty key.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace lvcam {

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The cast keeps bytes from 0x80 up, negative where char is signed, out of this branch, so
        // UTF-8 text passes unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

Json Json::Bool(bool value) {
  Json j(Kind::kScalar);
  j.scalar_ = value ? "true" : "false";
  return j;
}

Json Json::Int(int64_t value) {
  Json j(Kind::kScalar);
  j.scalar_ = std::to_string(value);
  return j;
}

Json Json::Number(double value, int decimals) {
  if (!std::isfinite(value)) return Null();
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // Trimming needs a point, or 100 with no decimals would become 1. With three decimals 0.5 goes
  // from "0.500" to "0.5", and -0.0001 from "-0.000" to "-0", which the check below turns into
  // "0".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  Json j(Kind::kScalar);
  j.scalar_ = s;
  return j;
}

Json Json::String(std::string_view value) {
  Json j(Kind::kScalar);
  j.scalar_ = JsonQuote(value);
  return j;
}

Json& Json::Add(std::string_view key, Json value) {
  members_.emplace_back(std::string(key), std::move(value));
  return *this;
}

Json& Json::Push(Json value) {
  members_.emplace_back(std::string(), std::move(value));
  return *this;
}

std::string Json::Render() const {
  std::string out;
  RenderTo(&out, 0);
  out += "\n";
  return out;
}

// The caller has already written the indentation and key, so the opening bracket gets none;
// `indent` is for the closing bracket, and children stand two further in.
void Json::RenderTo(std::string* out, int indent) const {
  switch (kind_) {
    case Kind::kNull:
      *out += "null";
      return;
    case Kind::kScalar:
      *out += scalar_;
      return;
    case Kind::kObject:
    case Kind::kArray:
      break;
  }
  const bool object = kind_ == Kind::kObject;
  if (members_.empty()) {
    *out += object ? "{}" : "[]";
    return;
  }
  *out += object ? "{\n" : "[\n";
  for (size_t i = 0; i < members_.size(); ++i) {
    out->append(static_cast<size_t>(indent) + 2, ' ');
    if (object) *out += JsonQuote(members_[i].first) + ": ";
    members_[i].second.RenderTo(out, indent + 2);
    *out += i + 1 < members_.size() ? ",\n" : "\n";
  }
  out->append(static_cast<size_t>(indent), ' ');
  *out += object ? "}" : "]";
}

}  // namespace lvcam
