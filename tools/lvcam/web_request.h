// What lvcam serve makes of a request before anything reaches the camera:
// whether its Host names this server, which page or call it asks for,
// whether a change comes as JSON, and the control and value a JSON body
// names. Only text in, a decision out: no sockets and no library calls, so
// that the unit tests and the fuzz target take it on its own.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lvcam {

using Json = nlohmann::ordered_json;

// A Host header taken apart: a name (lower case, without the trailing dot
// of an absolute name) or an address (IPv6 without its brackets, in its
// shortest form), and the port when one is given.
struct HostName {
  std::string name;
  bool ipv6 = false;
  std::optional<int> port;
};
std::optional<HostName> ParseHost(std::string_view header);
// The name as a Host header carries it: "[::1]:8080", "camera.lan".
std::string HostText(const HostName& host);
// A name or address the server is known by, without a port; an IPv6
// address bare or in brackets. Nothing for anything else.
std::optional<HostName> ParseServerName(std::string_view name);

// The names a browser may use for this server. A page elsewhere can point a
// name of its own at this machine (DNS rebinding) but cannot make the
// browser send anything but that name, so only the names the server is
// really reached by are answered.
class HostCheck {
 public:
  // `port`: the port it listens on. `names`: the names and addresses it is
  // known by beyond the loopback ones, which are always taken (no page can
  // rebind those).
  HostCheck(int port, const std::vector<std::string>& names);

  // Whether `header` names this server: one of its names, the loopback
  // names, or `localAddress` (the address the connection came in on, which
  // a browser uses when given the address). The port must be the server's;
  // browsers leave out port 80, so none is taken as 80.
  bool Allows(std::string_view header, std::string_view localAddress) const;
  // The names it answers to, for the refusal: "127.0.0.1:8080, ...".
  std::string Described(std::string_view localAddress) const;

 private:
  void Add(std::string_view name);
  bool Knows(const HostName& host) const;

  int port_;
  std::vector<HostName> names_;
};

// Whether a Content-Type header says application/json (with or without
// parameters such as a charset).
bool IsJsonType(std::string_view contentType);

// What the server does with a request.
enum class Route { kPage, kState, kControl, kStill, kStream, kSnapshot };

struct RequestFacts {
  std::string_view method;  // as sent: "GET"
  std::string_view target;  // "/api/state?x=1"
  std::string_view host;    // the Host header
  int hostHeaders = 0;      // how many Host headers came
  std::optional<std::string_view> contentType;
  std::string_view body;
  std::string_view localAddress;  // the address the connection came in on
};

// NOLINTNEXTLINE(bugprone-exception-escape): its moves are its members', none of which throws.
struct Decision {
  int status = 200;   // 200: go on with `route`; otherwise refused
  std::string error;  // the refusal's words
  std::string allow;  // for 405, the methods the page takes
  Route route = Route::kPage;
  // For Route::kControl: the control's key and the value asked for, not yet
  // checked against the camera.
  std::string control;
  Json value;
};

Decision Decide(const HostCheck& hosts, const RequestFacts& request);

// The largest request body taken.
inline constexpr size_t kMaxBody = 16 * 1024;

}  // namespace lvcam
