// Requests as any client may send them to lvcam serve, through the checks
// that stand before the camera: the Host against the server's names, the
// page and method, the Content-Type and the JSON body. Besides any memory
// fault:
//   - the answer is 200 or one of the refusals, and a refusal says what is
//     wrong in printable text (it goes back into a JSON answer, and a Host
//     header is echoed in it);
//   - a request goes on only with one Host that names the server, and a
//     change only as JSON: a control by a name that is a string, with a
//     value;
//   - a Host is parsed to what it prints back as, and its case changes
//     nothing.
//
// Input: byte 0 the port (bit 0: 80, else 8080), whether a Content-Type is
// sent (bit 1) and how many Host headers (bits 2-3); then, each ended by a
// zero byte, the method, the target, the Host, the Content-Type and the
// address the connection came in on; the rest is the body, cut where the
// server cuts it.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "web_request.h"

namespace {

std::string_view Field(std::string_view* rest) {
  const size_t end = rest->find('\0');
  const std::string_view field = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return field;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool Printable(const std::string& text) {
  for (char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  lvcam::RequestFacts facts;
  facts.method = Field(&rest);
  facts.target = Field(&rest);
  facts.host = Field(&rest);
  const std::string_view contentType = Field(&rest);
  if ((flags & 2) != 0) facts.contentType = contentType;
  facts.hostHeaders = (flags >> 2) & 3;
  facts.localAddress = Field(&rest);
  facts.body = rest.substr(0, lvcam::kMaxBody + 1);

  const int port = (flags & 1) != 0 ? 80 : 8080;
  const lvcam::HostCheck hosts(port, {"vm", "camera.lan", "fe80::1"});
  const lvcam::Decision d = lvcam::Decide(hosts, facts);

  const bool allowed = hosts.Allows(facts.host, facts.localAddress);
  FUZZ_CHECK(allowed == hosts.Allows(Upper(facts.host), facts.localAddress));
  if (const auto host = lvcam::ParseHost(facts.host)) {
    const auto again = lvcam::ParseHost(lvcam::HostText(*host));
    FUZZ_CHECK(again && again->name == host->name && again->ipv6 == host->ipv6 &&
               again->port == host->port);
  }

  if (d.status != 200) {
    FUZZ_CHECK(d.status == 400 || d.status == 403 || d.status == 404 || d.status == 405 ||
               d.status == 413 || d.status == 415);
    FUZZ_CHECK(!d.error.empty() && Printable(d.error));
    FUZZ_CHECK(d.status != 405 || !d.allow.empty());
    return 0;
  }
  FUZZ_CHECK(facts.hostHeaders == 1 && allowed);
  FUZZ_CHECK(d.error.empty());
  const bool change = d.route == lvcam::Route::kControl || d.route == lvcam::Route::kStill;
  FUZZ_CHECK(change == (facts.method == "POST"));
  if (change) {
    FUZZ_CHECK(facts.contentType && lvcam::IsJsonType(*facts.contentType));
    FUZZ_CHECK(facts.body.size() <= lvcam::kMaxBody);
  }
  if (d.route == lvcam::Route::kControl) {
    FUZZ_CHECK(!d.value.is_discarded());
    // What the answer echoes must dump as JSON.
    (void)lvcam::Json(d.control).dump(-1, ' ', false, lvcam::Json::error_handler_t::strict);
  }
  return 0;
}
