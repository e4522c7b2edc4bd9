/*
 * Keeps events as text lines in one mutex-guarded list and formats bytes as hex for them. The free
 * Record feeds the single log behind Log(), which drops everything until SetEnabled(true). Readers
 * get copies, so they can walk them while other threads go on recording.
 */
#include "sim/devices/event_log.h"

#include <cstdio>

namespace lv::sim {
namespace {
// Long demo runs must not grow the record without bound.
constexpr size_t kMaxEvents = 1u << 20;
}  // namespace

void EventLog::Record(std::string event) {
  std::lock_guard lock(mutex_);
  // A full log keeps its oldest 1,048,576 events and drops new ones until Clear.
  if (!enabled_ || events_.size() >= kMaxEvents) return;
  events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventLog::Matching(
    std::initializer_list<std::string_view> prefixes) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    for (auto p : prefixes) {
      if (std::string_view(e).substr(0, p.size()) == p) {
        out.push_back(e);
        // Stops at the first hit, so an event that fits two prefixes is listed once.
        break;
      }
    }
  }
  return out;
}

void EventLog::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void EventLog::SetEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool EventLog::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

EventLog& Log() {
  static EventLog log;
  return log;
}

void Record(std::string event) {
  Log().Record(std::move(event));
}

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
  return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    out += Hex2(bytes[i]);
  }
  return out;
}

std::string Bracketed(const uint8_t* bytes, size_t count) {
  std::string text = "[";
  text += HexBytes(bytes, count);
  text += ']';
  return text;
}

// Only the zeros at the end go: 87 00 0c 00 00 becomes "[87 00 0c]", and an all-zero buffer "[]".
std::string TrimmedHex(const uint8_t* bytes, size_t count) {
  while (count > 0 && bytes[count - 1] == 0) --count;
  return Bracketed(bytes, count);
}

}  // namespace lv::sim
