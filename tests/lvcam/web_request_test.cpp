// The web view's request checks on their own: which Host headers name the
// server, which Content-Types count as JSON, and what a request becomes.
#include "web_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lvcam {
namespace {

struct HostCase {
  int port;
  const char* header;
  const char* local;  // the address the connection came in on
  bool allowed;
};

// Catches a check that takes a name a page elsewhere could point at this
// machine, that refuses a name the server is really reached by, that
// wants ":80" where browsers leave it out, or that a spelling (case,
// trailing dot, IPv6 forms) gets past.
TEST(WebRequestTest, HostMustNameTheServer) {
  const std::vector<std::string> names = {"vm", "camera.lan", "fe80::1"};
  const HostCase cases[] = {
      {8080, "127.0.0.1:8080", "127.0.0.1", true},
      {8080, "localhost:8080", "127.0.0.1", true},
      {8080, "LocalHost.:8080", "127.0.0.1", true},
      {8080, "[::1]:8080", "::1", true},
      {8080, "[0:0::1]:8080", "::1", true},
      {8080, "vm:8080", "192.168.7.2", true},
      {8080, "camera.lan:8080", "192.168.7.2", true},
      {8080, "[fe80::0001]:8080", "192.168.7.2", true},
      // The address the connection came in on, for a wide listen.
      {8080, "192.168.7.2:8080", "192.168.7.2", true},
      {8080, "192.168.7.3:8080", "192.168.7.2", false},
      {8080, "evil.example:8080", "127.0.0.1", false},
      {8080, "vm.evil.example:8080", "127.0.0.1", false},
      {8080, "camera.lan.:8080", "127.0.0.1", true},
      // The port: the server's, and none only for port 80.
      {8080, "127.0.0.1", "127.0.0.1", false},
      {8080, "127.0.0.1:8081", "127.0.0.1", false},
      {80, "127.0.0.1", "127.0.0.1", true},
      {80, "localhost:80", "127.0.0.1", true},
      {80, "[::1]", "::1", true},
      {80, "camera.lan", "127.0.0.1", true},
      {80, "evil.example", "127.0.0.1", false},
      // Not a host at all.
      {8080, "", "127.0.0.1", false},
      {8080, "127.0.0.1:8080:8080", "127.0.0.1", false},
      {8080, "127.0.0.1:+8080", "127.0.0.1", false},
      {8080, "127.0.0.1:99999", "127.0.0.1", false},
      {8080, "local host:8080", "127.0.0.1", false},
      {8080, "localhost@evil.example:8080", "127.0.0.1", false},
      {8080, "[::1:8080", "::1", false},
      {8080, "[::1]8080", "::1", false},
      {8080, "[evil.example]:8080", "::1", false},
      {8080, "::1:8080", "::1", false},
  };
  for (const HostCase& c : cases) {
    const HostCheck check(c.port, names);
    EXPECT_EQ(check.Allows(c.header, c.local), c.allowed)
        << "Host '" << c.header << "' on port " << c.port << " from " << c.local;
  }
}

// Catches a refusal that does not say what would be taken.
TEST(WebRequestTest, HostRefusalNamesWhatIsTaken) {
  EXPECT_EQ(HostCheck(8080, {"camera.lan"}).Described("192.168.7.2"),
            "127.0.0.1:8080, localhost:8080, [::1]:8080, camera.lan:8080, 192.168.7.2:8080");
  EXPECT_EQ(HostCheck(80, {}).Described(""), "127.0.0.1, localhost, [::1]");
}

TEST(WebRequestTest, ServerNames) {
  EXPECT_TRUE(ParseServerName("camera.lan"));
  EXPECT_TRUE(ParseServerName("fe80::1"));
  EXPECT_TRUE(ParseServerName("[fe80::1]"));
  EXPECT_FALSE(ParseServerName("camera.lan:8080"));
  EXPECT_FALSE(ParseServerName("two words"));
  EXPECT_FALSE(ParseServerName(""));
}

// Catches a prefix match ("application/jsonx") or a type refused for its
// parameters or its case.
TEST(WebRequestTest, JsonContentType) {
  for (const char* yes : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                          " application/json ;charset=UTF-8"}) {
    EXPECT_TRUE(IsJsonType(yes)) << yes;
  }
  for (const char* no : {"", "application/jsonx", "text/plain", "application/x-www-form-urlencoded",
                         "multipart/form-data; boundary=x", "application/json-seq"}) {
    EXPECT_FALSE(IsJsonType(no)) << no;
  }
}

struct RequestCase {
  const char* method;
  const char* target;
  const char* contentType;  // null: none sent
  const char* body;
  int status;
  const char* words;  // in the refusal
};

// Catches a request that reaches the camera without being a well-formed
// JSON change, and a refusal that does not say what is wrong.
TEST(WebRequestTest, Decisions) {
  const HostCheck hosts(8080, {});
  const RequestCase cases[] = {
      {"GET", "/", nullptr, "", 200, ""},
      {"GET", "/api/state?now=1", nullptr, "", 200, ""},
      {"GET", "/stream.mjpg", nullptr, "", 200, ""},
      {"GET", "/nothing", nullptr, "", 404, "no such page"},
      {"GET", "http://127.0.0.1:8080/api/state", nullptr, "", 404, "no such page"},
      {"GET", "/api/control", nullptr, "", 405, "use POST for /api/control"},
      {"POST", "/api/state", "application/json", "{}", 405, "use GET"},
      {"DELETE", "/api/still", nullptr, "", 405, "use POST"},
      // The still takes nothing, but only as JSON.
      {"POST", "/api/still", nullptr, "", 415, "Content-Type: application/json"},
      {"POST", "/api/still", "text/plain", "{}", 415, "body may be {} or empty"},
      {"POST", "/api/still", "application/json", "", 200, ""},
      {"POST", "/api/still", "application/json", "{}", 200, ""},
      {"POST", "/api/still", "application/json", "[1]", 400, "not a JSON object"},
      {"POST", "/api/control", nullptr, "{\"name\": \"gain\", \"value\": 1}", 415,
       "application/json"},
      {"POST", "/api/control", "application/json", "", 400, "the body is empty"},
      {"POST", "/api/control", "application/json", "{not json", 400, "not a JSON object"},
      {"POST", "/api/control", "application/json", "[\"gain\", 1]", 400, "not a JSON object"},
      {"POST", "/api/control", "application/json", "{\"value\": 3}", 400, "give {\"name\""},
      {"POST", "/api/control", "application/json", "{\"name\": 3, \"value\": 3}", 400,
       "give {\"name\""},
      {"POST", "/api/control", "application/json", "{\"name\": \"gain\"}", 400, "give {\"name\""},
  };
  for (const RequestCase& c : cases) {
    RequestFacts facts;
    facts.method = c.method;
    facts.target = c.target;
    facts.host = "127.0.0.1:8080";
    facts.hostHeaders = 1;
    if (c.contentType != nullptr) facts.contentType = c.contentType;
    facts.body = c.body;
    facts.localAddress = "127.0.0.1";
    const Decision d = Decide(hosts, facts);
    EXPECT_EQ(d.status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_NE(d.error.find(c.words), std::string::npos)
        << c.method << " " << c.target << ": " << d.error;
  }
}

TEST(WebRequestTest, ControlRequestAndHostRefusals) {
  const HostCheck hosts(8080, {});
  RequestFacts facts;
  facts.method = "POST";
  facts.target = "/api/control";
  facts.host = "127.0.0.1:8080";
  facts.hostHeaders = 1;
  facts.contentType = "application/json";
  facts.body = R"({"name": "exposure", "value": 12.5, "extra": true})";
  facts.localAddress = "127.0.0.1";
  Decision d = Decide(hosts, facts);
  ASSERT_EQ(d.status, 200) << d.error;
  EXPECT_EQ(d.route, Route::kControl);
  EXPECT_EQ(d.control, "exposure");
  EXPECT_EQ(d.value, Json(12.5));

  // A refusal echoes the Host it got only as printable text.
  facts.host = "evil.example\x01\xff:8080";
  d = Decide(hosts, facts);
  EXPECT_EQ(d.status, 403);
  EXPECT_NE(d.error.find("'evil.example??:8080' is not a name of this server"), std::string::npos)
      << d.error;
  EXPECT_NE(d.error.find("--allow-host"), std::string::npos) << d.error;
  facts.hostHeaders = 0;
  EXPECT_EQ(Decide(hosts, facts).status, 400);
  facts.hostHeaders = 2;
  facts.host = "127.0.0.1:8080";
  EXPECT_EQ(Decide(hosts, facts).status, 400);
}

}  // namespace
}  // namespace lvcam
