/*
 * Judges an HTTP request from its facts alone, without doing any network traffic itself. Decide
 * runs the checks in a fixed order, Host, path, method, content type, size and body, and the first
 * that fails sets the status and message. HostCheck holds the accepted names in the normal form
 * ParseHost gives them, so a Host header goes through the same parser and is then compared by
 * plain equality. A request that passes leaves with its route and, for a control change, the
 * control's name and its JSON value.
 */
#include "web_request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace lvcam {
namespace {

// Name measures this after it has dropped one trailing dot, so 253 characters and a final dot
// still pass.
constexpr size_t kLongestName = 253;  // DNS
constexpr size_t kQuotedHost = 64;

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte above 127
           // can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An empty port ("name:") is no port, as in a URL.
bool ParsePort(std::string_view text, std::optional<int>* port) {
  // Cleared first, so an empty or refused port never leaves an old number behind.
  port->reset();
  if (text.empty()) return true;
  // Five digits reach 99999 at most, so the sum below cannot overflow an int. Leading zeros count
  // as digits: "00080" is 80, "000080" is refused.
  if (text.size() > 5) return false;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 65535) return false;
  *port = number;
  return true;
}

// Gives the address in the one spelling inet_ntop writes, so that "0:0:0:0:0:0:0:1" and "::1"
// compare equal as text. The text comes without brackets.
std::optional<std::string> Ipv6(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  // inet_pton needs a terminated string, which a view into a header is not.
  const std::string copy(text);
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> shortest{};
  if (inet_ntop(AF_INET6, bytes.data(), shortest.data(), shortest.size()) == nullptr) {
    return std::nullopt;
  }
  return std::string(shortest.data());
}

// A registered name or an IPv4 address: letters, digits, '-', '.', '_',
// in labels that are not empty.
std::optional<std::string> Name(std::string_view text) {
  // The dot of a fully qualified name goes, so "localhost." is "localhost". Only one is dropped:
  // "a.." still ends in a dot and is refused.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > kLongestName || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string name;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '-' && c != '.' && c != '_') return std::nullopt;
    // Host names ignore case; lowering them here lets SameHost compare exactly.
    name.push_back(static_cast<char>(std::tolower(u)));
  }
  return name;
}

// Leaves the port out, which HostCheck::Allows checks on its own.
bool SameHost(const HostName& a, const HostName& b) {
  return a.ipv6 == b.ipv6 && a.name == b.name;
}

// A header echoed in a refusal: printable ASCII only, and not too long.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  // Replacing control characters and bytes beyond ASCII with '?' keeps a header from adding line
  // breaks to the message.
  for (char c : text.substr(0, kQuotedHost)) quoted.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (text.size() > kQuotedHost) quoted += "...";
  return quoted + "'";
}

struct Page {
  std::string_view path;
  Route route;
  std::string_view method;
};
// Each path has exactly one method; Decide answers any other with 405 and names this one.
constexpr std::array<Page, 6> kPages = {{
    {"/", Route::kPage, "GET"},
    {"/api/state", Route::kState, "GET"},
    {"/api/control", Route::kControl, "POST"},
    {"/api/still", Route::kStill, "POST"},
    {"/stream.mjpg", Route::kStream, "GET"},
    {"/snapshot.jpg", Route::kSnapshot, "GET"},
}};

constexpr char kControlShape[] = "give {\"name\": CONTROL, \"value\": VALUE}";

// True for an empty body too, which is how a still request may come without one.
bool Blank(std::string_view body) {
  return std::all_of(body.begin(), body.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

// Reads "name", "name:port", "[v6]" or "[v6]:port". For "[::1]:8080" the host is "::1" with ipv6
// set and the port 8080. Nothing is returned if any part does not parse.
std::optional<HostName> ParseHost(std::string_view header) {
  header = Trimmed(header);
  HostName host;
  std::string_view port;
  if (!header.empty() && header.front() == '[') {
    const size_t close = header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The bracket sits at index 0, so close is at least 1 and the length cannot wrap; "[]" gives
    // an empty text, which Ipv6 refuses.
    const auto address = Ipv6(header.substr(1, close - 1));
    if (!address) return std::nullopt;
    host.name = *address;
    host.ipv6 = true;
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // The first colon ends the name, so an IPv6 address without brackets fails: "fe80::1" would be
    // the name "fe80" with the port ":1". Without a colon, substr takes the whole header.
    const size_t colon = header.find(':');
    const auto name = Name(header.substr(0, colon));
    if (!name) return std::nullopt;
    host.name = *name;
    if (colon != std::string_view::npos) port = header.substr(colon + 1);
  }
  if (!ParsePort(port, &host.port)) return std::nullopt;
  return host;
}

std::string HostText(const HostName& host) {
  std::string text = host.ipv6 ? "[" + host.name + "]" : host.name;
  if (host.port) text += ":" + std::to_string(*host.port);
  return text;
}

// Takes a name as configured or as a socket reports it, where IPv6 may come without brackets. A
// name with a port is refused: "localhost:80" is bracketed like an address and then fails in Ipv6.
std::optional<HostName> ParseServerName(std::string_view name) {
  name = Trimmed(name);
  const bool bare =
      name.find(':') != std::string_view::npos && !name.empty() && name.front() != '[';
  const std::string text = bare ? "[" + std::string(name) + "]" : std::string(name);
  auto host = ParseHost(text);
  if (!host || host->port) return std::nullopt;
  return host;
}

// The loopback names go in first, so Described lists them first.
HostCheck::HostCheck(int port, const std::vector<std::string>& names) : port_(port) {
  for (const char* loopback : {"127.0.0.1", "localhost", "::1"}) Add(loopback);
  for (const std::string& name : names) Add(name);
}

// A name that does not parse, or is already known in its normal form, is left out without a
// message.
void HostCheck::Add(std::string_view name) {
  const auto host = ParseServerName(name);
  if (host && !Knows(*host)) names_.push_back(*host);
}

bool HostCheck::Knows(const HostName& host) const {
  return std::any_of(names_.begin(), names_.end(),
                     [&](const HostName& known) { return SameHost(known, host); });
}

bool HostCheck::Allows(std::string_view header, std::string_view localAddress) const {
  const auto host = ParseHost(header);
  // A Host without a port means 80, HTTP's default. With port_ 8080, "localhost" is refused and
  // "localhost:8080" goes on to the name check.
  if (!host || host->port.value_or(80) != port_) return false;
  if (Knows(*host)) return true;
  // The address counts for this call only and is not added to names_.
  const auto local = ParseServerName(localAddress);
  return local && SameHost(*local, *host);
}

std::string HostCheck::Described(std::string_view localAddress) const {
  // Works on a copy, so the local address appears in the text without becoming a lasting name; Add
  // drops it if it is already listed.
  HostCheck all = *this;
  all.Add(localAddress);
  std::string text;
  for (HostName name : all.names_) {
    if (port_ != 80) name.port = port_;
    if (!text.empty()) text += ", ";
    text += HostText(name);
  }
  return text;
}

bool IsJsonType(std::string_view contentType) {
  // Parameters are cut off first, so "application/json; charset=utf-8" matches.
  return SameLetters(Trimmed(contentType.substr(0, contentType.find(';'))), "application/json");
}

Decision Decide(const HostCheck& hosts, const RequestFacts& request) {
  Decision d;
  // Returns a copy of d as it stands, so anything the refusal should carry, such as the allowed
  // method, must be set before the call.
  const auto refuse = [&d](int status, std::string message) {
    d.status = status;
    d.error = std::move(message);
    return d;
  };
  if (request.hostHeaders == 0) return refuse(400, "the request names no Host");
  if (request.hostHeaders > 1) return refuse(400, "the request has more than one Host header");
  if (!hosts.Allows(request.host, request.localAddress)) {
    return refuse(403, "Host " + Quoted(request.host) + " is not a name of this server, which " +
                           "answers only to " + hosts.Described(request.localAddress) +
                           " (--allow-host NAME adds one)");
  }
  // The query is ignored: "/api/state?x=1" is "/api/state". The rest must match exactly, so
  // "/api/state/" is not found.
  const std::string_view path = request.target.substr(0, request.target.find('?'));
  const auto page =
      std::find_if(kPages.begin(), kPages.end(), [&](const Page& p) { return p.path == path; });
  if (page == kPages.end()) return refuse(404, "no such page");
  d.route = page->route;
  if (request.method != page->method) {
    d.allow = page->method;
    return refuse(405, "use " + std::string(page->method) + " for " + std::string(page->path));
  }
  // A GET is settled here; its body and content type are not looked at.
  if (request.method != "POST") return d;

  // A page elsewhere can post a form here, but only JSON is taken, and a
  // browser sends that across sites only when this server agrees, which
  // it never does.
  if (!request.contentType || !IsJsonType(*request.contentType)) {
    return refuse(415, d.route == Route::kStill
                           ? "send the still request as Content-Type: application/json; its "
                             "body may be {} or empty"
                           : "send the change as Content-Type: application/json, " +
                                 std::string(kControlShape));
  }
  // Comes before Blank and the parser, so neither has to walk an oversized body.
  if (request.body.size() > kMaxBody) return refuse(413, "the request body is larger than 16 KiB");
  if (d.route == Route::kStill && Blank(request.body)) return d;
  if (d.route == Route::kControl && Blank(request.body)) {
    return refuse(400, std::string("the body is empty: ") + kControlShape);
  }
  // The false turns exceptions off: text that is not JSON comes back as a discarded value, tested
  // next.
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return refuse(400, d.route == Route::kStill
                           ? "the body is not a JSON object; send {} or nothing"
                           : "the body is not a JSON object: " + std::string(kControlShape));
  }
  if (d.route == Route::kStill) return d;
  const auto name = body.find("name");
  const auto value = body.find("value");
  // The value may have any JSON type, null included; whether it suits the control is not judged
  // here. The name must be a string, or get below would throw.
  if (name == body.end() || !name->is_string() || value == body.end()) {
    return refuse(400, kControlShape);
  }
  d.control = name->get<std::string>();
  d.value = std::move(*value);
  return d;
}

}  // namespace lvcam
