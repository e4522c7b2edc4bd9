// lvcam serve as a browser and other clients meet it: the page in headless
// Chromium (the picture moves, a control changes the picture and the
// camera's register, the still button saves); requests that are wrong,
// too large or too many, answered with 4xx or 503 and nothing harmed; and
// hostile clients (slow, silent, greedy, busy, from a page elsewhere) that
// leave everyone else served.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

constexpr char kChromium[] = "/usr/bin/chromium";

// lvcam serve in the background, on a free port.
class Server {
 public:
  // A test that returns before StopServer still gets its child ended here. After a normal stop
  // pid_ is -1 and this does nothing.
  ~Server() { (void)Stop(); }

  // Starts it, with at most `files` file descriptors when that is not 0,
  // and waits for the address it prints. False when it does not come up in
  // time.
  bool Start(const std::string& listen, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& directory,
             rlim_t files = 0) {
    out_ = directory + "/serve.out";
    err_ = directory + "/serve.err";
    std::vector<std::string> argv = {LvcamPath(), "serve", "--listen", listen};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (env.count(key) == 0) environment.push_back(entry);
    }
    for (const auto& [key, value] : env) {
      if (!value.empty()) environment.push_back(key + "=" + value);
    }
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      const rlimit limit{files, files};
      if (files != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
      if (chdir(directory.c_str()) != 0) _exit(126);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      const std::string text = ReadFile(out_);
      if (std::regex_search(text, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)/"))) {
        url_ = m[0];
        return true;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // SIGTERM, then the exit code (-1 when it had to be killed).
  int Stop() {
    // Covers a server that was never started, one that Start saw exit, and a second Stop. The
    // check must come before kill, because kill(-1, ...) would signal every process this user may
    // signal, and 0 would mean the test's own process group.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The loop ends when the child has been reaped, so status is valid below. The server has 15
    // seconds to leave by itself, and the polling interval of 10 ms keeps a quick stop quick.
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // Death by a signal is not a normal exit and also gives -1. A server that did not handle
    // SIGTERM would therefore not return 143 here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Url() const { return url_; }
  pid_t Pid() const { return pid_; }
  std::string Errors() const { return ReadFile(err_); }

 private:
  // Positive only while there is a child that has not been reaped. Every path that reaps it sets
  // this back to -1.
  pid_t pid_ = -1;
  std::string url_, out_, err_;
};

class ServeTest : public LvcamTest {
 protected:
  void StartServer(std::vector<std::string> args = {}, const std::string& listen = "127.0.0.1:0",
                   rlim_t files = 0) {
    args.insert(args.end(), {"-r", "1", "--config", Config()});
    if (std::find(args.begin(), args.end(), "--stills") == args.end()) {
      args.insert(args.end(), {"--stills", Path("stills/")});
    }
    ASSERT_TRUE(server_.Start(listen, args, env_, Scratch(), files)) << server_.Errors();
  }
  // Stops the server; it ends by the signal's exit code, with nothing on
  // standard error.
  void StopServer() {
    EXPECT_EQ(server_.Stop(), 128 + SIGTERM);
    EXPECT_EQ(server_.Errors(), "");
  }
  Server server_;
};

// The wrong requests, each with the status and the words of its answer,
// then many at once; afterwards the camera's settings are untouched and a
// right request still works.
constexpr char kRequests[] = R"py(
import http.client, json, sys, threading, time, urllib.parse
url = urllib.parse.urlparse(sys.argv[1])
def ask(method, path, body=None, headers=None, raw=None, source="127.0.0.1"):
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30, source_address=(source, 0))
    h = {"Content-Type": "application/json"}
    h.update(headers or {})
    data = raw if raw is not None else (None if body is None else json.dumps(body))
    c.request(method, path, data, h)
    r = c.getresponse()
    text = r.read()
    c.close()
    return r.status, text
def error(status, text):
    return status, json.loads(text)["error"]
cases = [
    (("POST", "/api/control", {"name": "shutter", "value": 1}), 404, "no control 'shutter'"),
    (("POST", "/api/control", {"name": "contrast", "value": 99}), 400,
     "contrast: 99 is outside the camera's range 0..15"),
    (("POST", "/api/control", {"name": "exposure", "value": -1}), 400, "outside the camera's range"),
    (("POST", "/api/control", {"name": "contrast", "value": "8"}), 400, "must be a whole number"),
    (("POST", "/api/control", {"name": "contrast", "value": 7.5}), 400, "must be a whole number"),
    (("POST", "/api/control", {"name": "monochrome", "value": 1}), 400, "true or false"),
    (("POST", "/api/control", {"name": "flip", "value": "sideways"}), 400, "is not offered"),
    (("POST", "/api/control", {"value": 3}), 400, "give {\"name\""),
    (("POST", "/api/control", None, None, "{not json"), 400, "not a JSON object"),
    (("POST", "/api/control", None, {"Content-Type": "text/plain"}, "{}"), 415, "application/json"),
    (("POST", "/api/control", None, {"Content-Type": "application/jsonx"}, "{}"), 415,
     "application/json"),
    (("POST", "/api/control", None, None, "x" * 100000), 413, "larger than 16 KiB"),
    (("GET", "/api/state", None, {"Host": "camera.example:80"}), 403,
     "'camera.example:80' is not a name of this server"),
    (("GET", "/nothing"), 404, "no such page"),
    (("GET", "/api/control"), 405, "use POST for /api/control"),
]
for args, status, words in cases:
    got, message = error(*ask(*args))
    assert got == status and words in message, (args[:2], got, message)
# Many at once, from eight addresses (one may hold eight connections): every
# one is answered, 200 or 503, and in time.
answers = []
def one(source):
    try:
        answers.append(ask("GET", "/api/state", source=source)[0])
    except Exception as e:
        answers.append(repr(e))
start = time.monotonic()
threads = [threading.Thread(target=one, args=("127.0.1.%d" % (k % 8 + 1),)) for k in range(64)]
for t in threads: t.start()
for t in threads: t.join(60)
assert len(answers) == 64 and set(answers) <= {200, 503}, answers
assert answers.count(200) >= 32, answers
assert time.monotonic() - start < 30
# More live pictures than allowed: the extra ones are refused at once.
streams = []
for _ in range(6):
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    c.request("GET", "/stream.mjpg")
    r = c.getresponse()
    streams.append((c, r))
statuses = sorted(r.status for c, r in streams)
assert statuses == [200, 200, 200, 200, 503, 503], statuses
part = [r for c, r in streams if r.status == 200][0]
assert part.getheader("Content-Type").startswith("multipart/x-mixed-replace; boundary="), part.getheaders()
assert part.read(14) == b"--lvcamframe\r\n"
for c, r in streams:
    r.close()
    c.close()
time.sleep(1.5)  # the server notices the closed streams at their next frame
# Nothing of that reached the camera, and a right request works.
status, text = ask("GET", "/api/state")
state = json.loads(text)
assert state["controls"]["contrast"]["value"] == 8, state["controls"]["contrast"]
status, text = ask("POST", "/api/control", {"name": "contrast", "value": 11})
assert status == 200 and json.loads(text)["control"]["value"] == 11, text
status, text = ask("GET", "/api/state")
assert json.loads(text)["controls"]["contrast"]["value"] == 11
# Exposures to the camera's tenth, a half upwards, as lvcam set and Python take them.
for given, taken in ((5.55, 5.6), (5.45, 5.5), (33.24, 33.2)):
    status, text = ask("POST", "/api/control", {"name": "exposure", "value": given})
    assert status == 200 and json.loads(text)["control"]["value"] == taken, (given, text)
assert error(*ask("POST", "/api/control", {"name": "exposure", "value": 33.25})) == (
    400, "exposure: 33.25 is outside the camera's range 0..33.2"), "33.25"
# The freed places serve live pictures again.
c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
c.request("GET", "/stream.mjpg")
r = c.getresponse()
assert r.status == 200, r.status
r.close()
c.close()
print("ok")
)py";

// Catches a server that goes on without a camera (spinning on a stream
// that cannot come back) once the camera is unplugged: it ends as grab
// does, with exit 6 and the unplug message.
TEST_F(ServeTest, AnUnpluggedCameraEndsTheServer) {
  REQUIRE_CAMERA();
  env_["LUMENVISTA_SIM"] = "fps=100,unplug=60";
  const auto r = Lvcam({"serve", "--listen", "127.0.0.1:0", "-r", "1"}, std::chrono::seconds(30));
  EXPECT_EXIT_CODE(r, 6);
  EXPECT_NE(r.err.find("lvcam serve: the camera was unplugged while it streamed"),
            std::string::npos)
      << r.err;
}

// Posts each name and JSON value of its arguments to /api/control; prints
// a JSON line a request: the status and the error or the control's value.
constexpr char kPostControls[] = R"py(
import http.client, json, sys, urllib.parse
url = urllib.parse.urlparse(sys.argv[1])
for name, value in zip(sys.argv[2::2], sys.argv[3::2]):
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    c.request("POST", "/api/control", json.dumps({"name": name, "value": json.loads(value)}),
              {"Content-Type": "application/json"})
    r = c.getresponse()
    answer = json.loads(r.read())
    c.close()
    print(json.dumps({"status": r.status, "error": answer.get("error"),
                      "value": answer.get("control", {}).get("value")}))
)py";

// Catches the web view and lvcam set knowing a control by different names
// or reading a value apart: the same value, as JSON and as the command
// line's text, gets the same answer from both, refused with the same words
// or taken as the same value.
TEST_F(ServeTest, TheWebViewAndSetTakeTheSameNamesAndValues) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer();
  const struct {
    std::string name, json, text;
  } cases[] = {
      {"gain", "40", "40"},
      {"exposure", "12.5", "12.5"},
      {"image_format", "[\"png\", \"tif\"]", "png,tif"},
      {"flip", "\"mirrored\"", "mirrored"},
      {"auto_exposure", "true", "on"},
      {"shutter", "1", "1"},
      {"analog_gain", "40", "40"},
      {"contrast", "16", "16"},
      {"contrast", "7.5", "7.5"},
      {"exposure", "\"fast\"", "fast"},
      {"monochrome", "\"maybe\"", "maybe"},
      {"flip", "\"sideways\"", "sideways"},
      {"resolution", "\"640x480\"", "640x480"},
      {"image_format", "[\"png\", \"gif\"]", "png,gif"},
  };
  std::vector<std::string> args = {server_.Url()};
  for (const auto& c : cases) args.insert(args.end(), {c.name, c.json});
  const auto posted = Python(kPostControls, args, false);
  ASSERT_EXIT_CODE(posted, 0);
  const auto answers = Lines(posted.out);
  ASSERT_EQ(answers.size(), std::size(cases)) << posted.out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name + "=" + c.text);
    const auto web = nlohmann::json::parse(answers[i]);
    const auto set = Lvcam({"set", "-q", c.name + "=" + c.text});
    if (web["status"] == 200) {
      EXPECT_EXIT_CODE(set, 0);
      const auto got = Lvcam({"get", "--json", c.name});
      EXPECT_EQ(nlohmann::json::parse(got.out)[c.name], web["value"]) << got.out;
    } else {
      EXPECT_TRUE(web["status"] == 400 || web["status"] == 404) << answers[i];
      EXPECT_EQ(set.exitCode, 2);
      EXPECT_EQ(set.err, "lvcam set: " + web["error"].get<std::string>() + "\n");
    }
  }
  StopServer();
}

// Catches a server that crashes, hangs or takes a value the camera cannot
// on bad, oversized or too many requests, or that serves everyone who asks.
TEST_F(ServeTest, BadRequestsAreRefusedWithoutHarm) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  // The limit of 4 goes with the script, which opens six live pictures and expects four answers of
  // 200 and two of 503. Change one and the other must follow.
  StartServer({"--viewers", "4"});
  // The script uses only Python's standard library, hence false for Pillow. It checks each wrong
  // request first, then sends 64 at once, of which at least 32 must get 200 and the rest 503. Only
  // then does it read contrast, which must still be 8, set it to 11 and read it back. That order
  // is what shows that the refused requests changed nothing.
  const auto r = Python(kRequests, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  // The script prints this as its last step, so it also shows that no check was left out by an
  // early end.
  EXPECT_EQ(r.out, "ok\n");
  // The expectations above do not leave the test when they fail, so the shutdown is still checked
  // after a failed script.
  StopServer();
}

// What the hostile-client scripts share: raw connections from a chosen
// loopback address (the server counts connections per address), requests
// with the right Host, and a viewer that counts the frames it gets.
constexpr char kClients[] = R"py(
import http.client, json, select, socket, sys, threading, time, urllib.parse
url = urllib.parse.urlparse(sys.argv[1])
HOST = "127.0.0.1:%d" % url.port
def connect(source="127.0.0.1"):
    return socket.create_connection((url.hostname, url.port), timeout=30, source_address=(source, 0))
def ask(method, path, body=None, headers=None, source="127.0.0.1"):
    started = time.monotonic()
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30, source_address=(source, 0))
    h = {"Content-Type": "application/json"}
    h.update(headers or {})
    c.request(method, path, body, {k: v for k, v in h.items() if v is not None})
    r = c.getresponse()
    text = r.read()
    c.close()
    return r.status, text, time.monotonic() - started
def until_closed(s, seconds=30):
    data = b""
    s.settimeout(seconds)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data
def first_frame(seconds=60):  # a still needs a frame, which a slow build takes a while to bring
    deadline = time.monotonic() + seconds
    while json.loads(ask("GET", "/api/state")[1])["stream"]["frames"] == 0:
        assert time.monotonic() < deadline, "no frame in %d s" % seconds
        time.sleep(0.05)
def closed(socks, seconds):  # those of `socks` the server closes within `seconds`
    readable, _, _ = select.select(socks, [], [], seconds)
    return [s for s in readable if until_closed(s, 1) == b""]
def served(s):  # asks on `s` and leaves it open
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    c.sock = s
    c.request("GET", "/api/state")
    r = c.getresponse()
    return r.status, r.read()
def frames(seconds, source="127.0.0.1"):
    s = connect(source)
    s.sendall(b"GET /stream.mjpg HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n")
    s.settimeout(1)
    count, tail, end = 0, b"", time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(1 << 16)
        except socket.timeout:
            continue
        if not chunk:
            break
        data = tail + chunk
        count += data.count(b"--lvcamframe\r\n")
        tail = data[-16:]
    s.close()
    return count
)py";

// 12 clients that send a header line every second and 200 that send
// nothing: while they are connected a new viewer gets its frames and the
// API answers at once, and each of them is cut off at its deadline
// although the slow ones never stop sending.
constexpr char kSlowClients[] = R"py(
deadline = float(sys.argv[2])
slow, born = [], []
for k in range(12):
    s = connect("127.0.2.%d" % (k + 1))
    born.append(time.monotonic())
    s.sendall(b"GET /api/state HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n")
    slow.append(s)
idle = []
for k in range(200):
    idle.append(connect("127.0.3.%d" % (k + 1)))
    born.append(time.monotonic())
opened = time.monotonic()
every = slow + idle
closed = {}  # how long each lasted
def watch():
    poller = select.poll()
    for s in every:
        poller.register(s, select.POLLIN)
    line, sent = 0, 0.0
    while len(closed) < len(every) and time.monotonic() - opened < deadline + 20:
        if time.monotonic() - sent >= 1:
            sent, line = time.monotonic(), line + 1
            for k, s in enumerate(slow):
                if k not in closed:
                    try:
                        s.sendall(b"X-Slow-%d: 1\r\n" % line)
                    except OSError:
                        closed[k] = time.monotonic() - born[k]
        for fd, _ in poller.poll(200):
            k = next(i for i, s in enumerate(every) if s.fileno() == fd)
            try:
                gone = every[k].recv(4096) == b""
            except OSError:
                gone = True
            if gone:
                poller.unregister(fd)
                closed.setdefault(k, time.monotonic() - born[k])
watcher = threading.Thread(target=watch)
watcher.start()
got = frames(2)
calls = [ask("GET", "/api/state") for _ in range(5)]
served = time.monotonic() - opened
early = len(closed)
watcher.join()
assert got >= 5, ("a new viewer got %d frames in 2 s" % got)
assert all(status == 200 and took < 5 for status, _, took in calls), [c[::2] for c in calls]
assert early == 0 and served < deadline, ("served after %.1f s, %d closed by then" % (served, early))
assert len(closed) == len(every), ("%d of %d cut off" % (len(closed), len(every)))
late = max(closed.values())
assert deadline - 0.5 <= min(closed.values()) and late < deadline + 10, (min(closed.values()), late)
print("ok")
)py";

// Catches a server whose threads or timeouts a few slow or silent clients
// can take: the normal client's call and the viewer's frames wait for them.
TEST_F(ServeTest, SlowAndSilentClientsDoNotStopOthers) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer({"--client-timeout", "5"});
  const auto r = Python(std::string(kClients) + kSlowClients, {server_.Url(), "5"}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// The same 200 silent and 12 slow clients, but from the normal client's own
// address (a hostile program on the same machine as the browser), each
// reopened, fifty a second, when the server closes it: the address
// holds a few connections at a time, yet a new viewer gets frames at about
// the rate it got before, and the API answers at once.
constexpr char kSameAddress[] = R"py(
baseline = frames(2)
start = b"GET /api/state HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n"
socks, where = [None] * 212, {}
def reopen(k):
    s = connect()
    if k < 12:  # the slow ones begin a request they never finish
        try:
            s.sendall(start)
        except OSError:
            pass
    socks[k] = s
    where[s.fileno()] = k
for k in range(len(socks)):
    reopen(k)
closes, stop = [], False
def watch():
    poller = select.poll()
    for s in socks:
        poller.register(s, select.POLLIN)
    waiting, line, sent, due = [], 0, 0.0, 0.0
    while not stop:
        if time.monotonic() - sent >= 1:
            sent, line = time.monotonic(), line + 1
            for s in socks[:12]:
                try:
                    s.sendall(b"X-Slow-%d: 1\r\n" % line)
                except OSError:
                    pass
        for fd, _ in poller.poll(10):
            k = where[fd]
            try:
                gone = socks[k].recv(4096) == b""
            except OSError:
                gone = True
            if gone:
                poller.unregister(fd)
                del where[fd]
                socks[k].close()
                closes.append(time.monotonic())
                waiting.append(k)
        if waiting and time.monotonic() >= due:  # fifty a second at most
            due = time.monotonic() + 0.02
            k = waiting.pop(0)
            reopen(k)
            poller.register(socks[k], select.POLLIN)
watcher = threading.Thread(target=watch)
watcher.start()
def attempt(call):
    try:
        return call()
    except Exception as e:
        return repr(e)
deadline = time.monotonic() + 10  # the address keeps 8 of the 212
while len(closes) < len(socks) - 8 and time.monotonic() < deadline:
    time.sleep(0.05)
before = len(closes)
began = time.monotonic()
got = attempt(lambda: frames(2))
calls = [attempt(lambda: ask("GET", "/api/state")) for _ in range(5)]
during = sum(1 for t in closes if t >= began)
stop = True
watcher.join()
assert before >= len(socks) - 8, ("%d of %d closed" % (before, len(socks)))
assert during >= 10, ("only %d closed while the normal client was served" % during)
assert isinstance(got, int) and got >= max(3, baseline // 2), (got, baseline)
answers = [c if isinstance(c, str) else (c[0], round(c[2], 2)) for c in calls]
assert all(a[0] == 200 and a[1] < 5 for a in answers), answers
print("ok")
)py";

// Catches a limit per address that refuses the newcomer: a hostile client
// on the user's own machine shares the browser's address and would lock it
// out for as long as it holds its connections.
TEST_F(ServeTest, HostileClientsOnTheSameAddressDoNotLockOthersOut) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  // Long enough that what closes the hostile connections is the limit,
  // not their deadline.
  StartServer({"--client-timeout", "30"});
  const auto r = Python(std::string(kClients) + kSameAddress, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// One address holds eight connections at most. A ninth is served in place
// of the oldest that is only waiting (here one in the middle of its request,
// then one between two requests); a run of newcomers leaves the newest
// eight. When all eight are live pictures a ninth is told so and closed,
// while other addresses are served, and a place freed is taken.
constexpr char kConnectionLimit[] = R"py(
request = b"GET /api/state HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n"
held = [connect("127.0.4.1") for _ in range(8)]
held[0].sendall(request)  # and never the blank line
assert served(held[1])[0] == 200
newcomers = []
for k in range(2):
    newcomers.append(connect("127.0.4.1"))
    status, text = served(newcomers[-1])
    assert status == 200, (status, text)
    assert closed([held[k]], 5), ("the oldest waiting connection is still open", k)
    assert not closed(held[k + 1:] + newcomers, 0.2), "a newer one was closed"
more = [connect("127.0.4.1") for _ in range(20)]
every = held[2:] + newcomers + more
gone, deadline = [], time.monotonic() + 10
while len(gone) < len(every) - 8 and time.monotonic() < deadline:
    gone += closed([s for s in every if s not in gone], 0.2)
gone += closed([s for s in every if s not in gone], 0.2)
still = [k for k, s in enumerate(every) if s not in gone]
assert still == list(range(len(every) - 8, len(every))), still
for s in held + newcomers + more:
    s.close()
viewers = []
for _ in range(8):
    s = connect("127.0.4.2")
    s.sendall(b"GET /stream.mjpg HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n")
    assert s.recv(12) == b"HTTP/1.1 200"
    viewers.append(s)
extra = connect("127.0.4.2")
extra.sendall(request + b"\r\n")
answer = until_closed(extra, 10)
assert answer.startswith(b"HTTP/1.1 503"), answer[:200]
assert b"already 8 connections from 127.0.4.2" in answer, answer
status, _, _ = ask("GET", "/api/state", source="127.0.4.3")
assert status == 200, status
viewers.pop().close()
for attempt in range(50):
    try:
        status, _, _ = ask("GET", "/api/state", source="127.0.4.2")
    except OSError:
        status = None
    if status == 200:
        break
    time.sleep(0.1)
assert status == 200, status
print("ok")
)py";

// Catches a client that can open connections until the server has no file
// descriptor or memory left, a newcomer refused while its address's places
// are held by connections that only wait (which locks a browser out when
// a hostile program shares its address), a connection closed for it that
// was not the oldest waiting, and a refusal that is a bare reset.
TEST_F(ServeTest, ConnectionsBeyondTheLimitAreRefused) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  // The viewers that take no frames are not cut off while it runs.
  StartServer({"--viewers", "8", "--client-timeout", "30"});
  const auto r = Python(std::string(kClients) + kConnectionLimit, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// The server as full as its file descriptors let it be (12 connections):
// 127.0.7.2 holds the two oldest, 127.0.7.1 six and 127.0.7.3 four. A
// newcomer from elsewhere is served in place of 127.0.7.1's oldest, not of
// the oldest of all.
constexpr char kServerFull[] = R"py(
first = [connect("127.0.7.2") for _ in range(2)]
most = [connect("127.0.7.1") for _ in range(6)]
rest = [connect("127.0.7.3") for _ in range(4)]
status, text = served(connect("127.0.7.4"))
assert status == 200, (status, text)
assert closed([most[0]], 5), "the busiest address's oldest connection is still open"
assert not closed(first + most[1:] + rest, 0.2), "another one was closed"
print("ok")
)py";

// Catches a full server that refuses newcomers while connections only wait,
// and one that makes room at the expense of an address holding few.
TEST_F(ServeTest, AFullServerMakesRoomAtTheBusiestAddress) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  // It keeps 128 of them for other files and for refusals.
  StartServer({}, "127.0.0.1:0", 128 + 12);
  const auto r = Python(std::string(kClients) + kServerFull, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// Eight clients each send a 32 MiB chunked body: each is answered 413 and
// cut off long before its body is through, and the server's memory at its
// peak grows by far less than the bodies.
constexpr char kLargeBodies[] = R"py(
def peak():
    for line in open("/proc/%s/status" % sys.argv[2]):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
before = peak()
body = 32 << 20
chunk = b"%x\r\n" % 65536 + b"x" * 65536 + b"\r\n"
results = []
def push(k):
    s = connect("127.0.5.%d" % (k + 1))
    answer = []
    reader = threading.Thread(target=lambda: answer.append(until_closed(s, 30)))
    reader.start()
    s.sendall(b"POST /api/control HTTP/1.1\r\nHost: " + HOST.encode() +
              b"\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
    sent = 0
    try:
        while sent < body:
            s.sendall(chunk)
            sent += 65536
    except OSError:
        pass
    reader.join(40)
    s.close()
    results.append((sent, answer[0] if answer else b""))
pushers = [threading.Thread(target=push, args=(k,)) for k in range(8)]
for t in pushers: t.start()
for t in pushers: t.join(60)
assert len(results) == 8, results
for sent, answer in results:
    assert answer.startswith(b"HTTP/1.1 413"), answer[:200]
    assert b"larger than 16 KiB" in answer, answer
    assert sent < body, "the whole body was taken"
grown = peak() - before
assert grown < 64 << 20, "the server grew by %d MiB" % (grown >> 20)
status, _, _ = ask("GET", "/api/state")
assert status == 200, status
print("ok")
)py";

// Catches a body limit that holds only for a Content-Length: a chunked
// body was read whole, however large.
TEST_F(ServeTest, LargeBodiesAreCutOff) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer();
  const auto r = Python(std::string(kClients) + kLargeBodies,
                        {server_.Url(), std::to_string(server_.Pid())}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// 32 clients ask for the state as fast as they are answered, while a viewer
// watches: the camera loop takes each frame first and answers only a few
// requests between two frames, so a frame count is answered only a few
// times, and the picture keeps coming.
constexpr char kBusyClients[] = R"py(
seen = []
end = time.monotonic() + 3
def hammer(source):
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30, source_address=(source, 0))
    while time.monotonic() < end:
        c.request("GET", "/api/state")
        r = c.getresponse()
        text = r.read()
        if r.status == 200:
            seen.append(json.loads(text)["stream"]["frames"])
    c.close()
threads = [threading.Thread(target=hammer, args=("127.0.6.%d" % (k % 4 + 1),)) for k in range(32)]
for t in threads: t.start()
got = frames(3)
for t in threads: t.join(60)
# Now and then a frame comes late and a few more are answered while the
# loop waits for it; what counts is how many it takes between two frames.
counts = sorted(seen.count(n) for n in set(seen))
usual = counts[len(counts) // 2]
assert len(seen) >= 32 and usual <= 5, ("%d answers, %d on most frames" % (len(seen), usual))
assert got >= 5, ("the viewer got %d frames in 3 s" % got)
print("ok")
)py";

// Catches a camera loop that answers every queued request before it takes
// the next frame, which many busy clients turn into a stalled picture.
TEST_F(ServeTest, BusyClientsDoNotStopThePicture) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer();
  const auto r = Python(std::string(kClients) + kBusyClients, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
}

// On every address: a Host that is not one of the server's names is
// refused, for a look and for a change (which does not reach the camera);
// its own names, the machine's name and --allow-host names are answered.
constexpr char kHosts[] = R"py(
port = url.port
machine = sys.argv[2]
for host, status in [("evil.example:%d" % port, 403), ("camera.lan:%d" % port, 200),
                     ("CAMERA.LAN:%d" % port, 200), ("localhost:%d" % port, 200),
                     ("127.0.0.1:%d" % port, 200), ("%s:%d" % (machine, port), 200),
                     ("127.0.0.1", 403), ("camera.lan:%d" % (port + 1), 403)]:
    got, text, _ = ask("GET", "/api/state", headers={"Host": host})
    assert got == status, (host, got, text)
got, text, _ = ask("POST", "/api/control", json.dumps({"name": "contrast", "value": 3}),
                   {"Host": "evil.example:%d" % port})
assert got == 403 and b"is not a name of this server" in text, (got, text)
state = json.loads(ask("GET", "/api/state")[1])
assert state["controls"]["contrast"]["value"] == 8, state["controls"]["contrast"]
print("ok")
)py";

// Catches a Host check that only a loopback listen had: with 0.0.0.0 any
// page could reach the camera through DNS rebinding.
TEST_F(ServeTest, HostMustNameTheServerOnEveryAddress) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer({"--allow-host", "camera.lan"}, "0.0.0.0:0");
  char machine[256] = {};
  ASSERT_EQ(gethostname(machine, sizeof machine - 1), 0);
  const auto r = Python(std::string(kClients) + kHosts, {server_.Url(), machine}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(server_.Stop(), 128 + SIGTERM);
  const std::string errors = server_.Errors();
  EXPECT_NE(errors.find("warning: listening on 0.0.0.0:"), std::string::npos) << errors;
  EXPECT_NE(errors.find("answered only when they name this server"), std::string::npos) << errors;
  EXPECT_NE(errors.find("camera.lan:"), std::string::npos) << errors;
}

// The still requests as a client may send them, with an earlier still and
// a name taken by a link to nowhere in the directory.
constexpr char kStills[] = R"py(
cases = [(None, {"Content-Type": None}, 415, b"Content-Type: application/json"),
         ("[1]", None, 400, b"not a JSON object"),
         (None, None, 200, b"still-0003.jpg"),
         ("{}", None, 200, b"still-0004.jpg")]
first_frame()
for body, headers, status, words in cases:
    got, text, _ = ask("POST", "/api/still", body, headers)
    assert got == status and words in text, (body, headers, got, text)
print("ok")
)py";

// Catches a still written over a file that came after the check for it
// (here through a link), a bare POST told only "415", and a JSON request
// without a body refused with a bare "refused (400)".
TEST_F(ServeTest, StillsTakeOnlyFreeNames) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  fs::create_directories(Path("stills"));
  std::ofstream(Path("stills/still-0001.jpg")) << "earlier";
  fs::create_symlink(Path("elsewhere.jpg"), Path("stills/still-0002.jpg"));
  StartServer();
  const auto r = Python(std::string(kClients) + kStills, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
  EXPECT_EQ(ReadFile(Path("stills/still-0001.jpg")), "earlier");
  EXPECT_FALSE(fs::exists(Path("elsewhere.jpg")));
  EXPECT_TRUE(fs::is_symlink(Path("stills/still-0002.jpg")));
  EXPECT_GT(fs::file_size(Path("stills/still-0003.jpg")), 1000u);
}

// Stills as JPEG and BMP onto a disk that has room for a few JPEGs and no
// BMP: each answer says what was written and what was not, a number is
// never taken twice, and no partial file is left.
constexpr char kFullDisk[] = R"py(
first_frame()
answers = []
for _ in range(12):
    got, text, _ = ask("POST", "/api/still", "{}")
    answers.append((got, json.loads(text)))
    if got == 507 and not answers[-1][1]["files"]:
        break
first = answers[0][1]
assert answers[0][0] == 507, answers[0]
assert [n.rsplit("/", 1)[1] for n in first["files"]] == ["still-0001.jpg"], first
assert [n.rsplit("/", 1)[1] for n in first["failed"]] == ["still-0001.bmp"], first
assert "could not write still-0001.bmp" in first["error"], first
assert "free in" in first["error"] and "wrote still-0001.jpg" in first["error"], first
last = answers[-1]
assert last[0] == 507 and last[1]["files"] == [] and len(answers) > 2, answers
numbers = [int(a["failed"][0][-8:-4]) for _, a in answers]
assert numbers == list(range(1, len(answers) + 1)), numbers
print("\n".join(f for _, a in answers for f in a["files"]))
)py";

// A tmpfs of its own where the stills go, while the test runs.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// Catches a still answered 500 although its JPEG was written, a number
// used again after a failure, and a partial file left behind.
TEST_F(ServeTest, StillOnAFullDisk) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  SmallDisk disk(Path("small"), "400k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  StartServer({"--stills", Path("small/"), "-f", "jpg,bmp"});
  const auto r = Python(std::string(kClients) + kFullDisk, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  // What the answers name is what is there: whole JPEGs, and nothing else.
  std::vector<std::string> named, found;
  for (const auto& line : Lines(r.out)) {
    if (!line.empty()) named.push_back(line);
  }
  for (const auto& entry : fs::directory_iterator(Path("small"))) {
    found.push_back(entry.path().string());
    const std::string bytes = ReadFile(entry.path().string());
    EXPECT_TRUE(bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 &&
                bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0)
        << entry.path() << " is not a whole JPEG";
  }
  std::sort(found.begin(), found.end());
  EXPECT_FALSE(named.empty());
  EXPECT_EQ(found, named);
  EXPECT_EQ(server_.Stop(), 128 + SIGTERM);
  EXPECT_NE(server_.Errors().find("note: could not write"), std::string::npos) << server_.Errors();
}

// Drives the page in headless Chromium over the DevTools protocol (on a
// pipe: no port of its own) and takes a screenshot.
constexpr char kBrowser[] = R"py(
import base64, json, os, subprocess, sys, time, urllib.request
chromium, url, scratch, shot = sys.argv[1:5]
r_in, w_in = os.pipe()
r_out, w_out = os.pipe()
def fds():
    os.dup2(r_in, 3)
    os.dup2(w_out, 4)
flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-dev-shm-usage", "--remote-debugging-pipe", "--user-data-dir=" + scratch,
         "--window-size=1280,900", "about:blank"]
if os.geteuid() == 0:
    flags.insert(0, "--no-sandbox")
log = open(os.path.join(scratch, "chromium.log"), "w")
browser = subprocess.Popen([chromium] + flags, preexec_fn=fds, close_fds=False,
                           stdin=subprocess.DEVNULL, stdout=log, stderr=log)
os.close(r_in)
os.close(w_out)
pending = b""
number = 0
def receive():
    global pending
    while b"\0" not in pending:
        chunk = os.read(r_out, 1 << 16)
        if not chunk:
            raise RuntimeError("chromium went away")
        pending += chunk
    message, pending = pending.split(b"\0", 1)
    return json.loads(message)
def send(method, params=None, session=None):
    global number
    number += 1
    message = {"id": number, "method": method, "params": params or {}}
    if session:
        message["sessionId"] = session
    os.write(w_in, json.dumps(message).encode() + b"\0")
    while True:
        answer = receive()
        if answer.get("id") == number:
            if "error" in answer:
                raise RuntimeError(method + ": " + str(answer["error"]))
            return answer["result"]
try:
    target = send("Target.createTarget", {"url": "about:blank"})["targetId"]
    page = send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    send("Emulation.setDeviceMetricsOverride",
         {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False}, page)
    send("Page.navigate", {"url": url}, page)
    def js(expression):
        result = send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True}, page)
        if "exceptionDetails" in result:
            raise RuntimeError(str(result["exceptionDetails"]))
        return result["result"].get("value")
    def until(expression, what, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = js(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what)
    # The page loads and builds every control from the API.
    until("document.querySelectorAll('[data-control]').length >= 15", "the controls")
    # The picture: a small copy of the live image, its hash, how far it is
    # from grey, and its brightness.
    snap = """(() => { const i = document.getElementById('live');
      if (!i.naturalWidth) return null;
      const c = document.createElement('canvas'); c.width = 160; c.height = 90;
      const g = c.getContext('2d'); g.drawImage(i, 0, 0, 160, 90);
      const d = g.getImageData(0, 0, 160, 90).data;
      let h = 0, colour = 0, bright = 0;
      for (let k = 0; k < d.length; k += 4) {
        h = (h * 31 + d[k] + 7 * d[k + 1] + 13 * d[k + 2]) >>> 0;
        colour += Math.abs(d[k] - d[k + 1]) + Math.abs(d[k + 1] - d[k + 2]);
        bright += d[k] + d[k + 1] + d[k + 2];
      }
      const n = d.length / 4;
      return [i.naturalWidth, i.naturalHeight, h, colour / n, bright / n / 3]; })()"""
    first = until(snap, "the live picture")
    assert first[:2] == [1280, 720], first
    time.sleep(0.5)
    second = js(snap)
    assert second[2] != first[2], "the picture does not move"
    assert second[3] > 20, ("not a colour picture", second)
    # The histograms are drawn.
    drawn = js("""(() => { const c = document.getElementById('histogram');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0; for (let k = 3; k < d.length; k += 4) n += d[k] > 0; return n; })()""")
    assert drawn > 300, drawn
    def state():
        request = urllib.request.Request(url + "api/state")
        return json.load(urllib.request.urlopen(request, timeout=30))
    # A control as a user sets it: the checkbox. The picture turns grey and
    # the camera's register (read back from the device) says so.
    js("document.querySelector('[data-control=monochrome]').click()")
    until("(" + snap + ")[3] < 3", "a grey picture")
    assert state()["controls"]["monochrome"]["value"] is True
    until("document.getElementById('message').textContent.includes('monochrome set to on')",
          "the page's confirmation")
    # A slider: a longer exposure brightens the picture.
    before = js(snap)[4]
    js("""(() => { const e = document.querySelector('[data-control=exposure]');
      e.value = 20; e.dispatchEvent(new Event('change')); })()""")
    until("(" + snap + ")[4] > " + str(before + 20), "a brighter picture")
    assert state()["controls"]["exposure"]["value"] == 20.0
    # A value the camera refuses is shown, not taken.
    js("""(() => { const e = document.querySelector('[data-control=red_gain]');
      e.max = 500; e.value = 400; e.dispatchEvent(new Event('change')); })()""")
    until("document.getElementById('message').textContent.includes(\"outside the camera's range\")",
          "the refusal")
    assert state()["controls"]["red_gain"]["value"] == 50
    # A list of options: ticking one adds it.
    js("document.querySelector('[data-control=image_format] input[value=png]').click()")
    until("document.getElementById('message').textContent.includes('still formats set to jpg, png')",
          "the formats")
    assert state()["controls"]["image_format"]["value"] == ["jpg", "png"]
    # The still button.
    js("document.getElementById('still').click()")
    saved = until("(() => { const t = document.getElementById('message').textContent;"
                  " return t.startsWith('saved ') ? t.slice(6) : null; })()", "the still")
    assert os.path.getsize(saved) > 1000, saved
    time.sleep(0.6)  # one more refresh of the histograms and values
    picture = send("Page.captureScreenshot", {"format": "png"}, page)["data"]
    open(shot, "wb").write(base64.b64decode(picture))
    print("ok", saved)
finally:
    try:
        send("Browser.close")
    except Exception:
        pass
    try:
        browser.wait(15)
    except subprocess.TimeoutExpired:
        browser.kill()
        browser.wait()
)py";

// Catches a page that does not load, a picture that does not move, a
// control that reaches neither the picture nor the camera, a refusal that
// is not shown, or a still button that saves nothing.
TEST_F(ServeTest, PageInHeadlessChromium) {
  REQUIRE_CAMERA();
  // The browser script itself needs no Pillow; the check of the screenshot further down does.
  // Asking here skips the test before a server is started.
  REQUIRE_PILLOW();
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is missing";
  StartServer();
  // The directory has to exist before the script runs, because the script opens its chromium.log
  // there before it launches the browser, which also keeps its profile there.
  fs::create_directories(Path("chromium"));
  // The order of the arguments is the script's sys.argv[1:5]: browser, address, profile directory,
  // screenshot. It compares small copies of the live picture: the hash must change within half a
  // second, the colour measure must fall below 3 once monochrome is on, and brightness must rise
  // by more than 20 after the exposure is set to 20. The values are also read through the API, so
  // a change on the page alone does not pass. Python() allows 60 seconds for all of it.
  const auto r = Python(kBrowser, {kChromium, server_.Url(), Path("chromium"), Path("serve.png")});
  EXPECT_EXIT_CODE(r, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The path comes
  // from the page's "saved ..." message, and the first still in a fresh directory is expected to
  // be number 0001.
  EXPECT_EQ(r.out.rfind("ok " + Path("stills/still-0001.jpg"), 0), 0u) << r.out;
  // A second script opens the screenshot, which proves that the file is a readable image and not
  // just present. Its lines start at the left margin because Python would reject indentation
  // carried over from the C++ code.
  const auto shot = Python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.width, im.height)
)",
                           {Path("serve.png")});
  // The size follows from the browser script, which sets a page of 1280 by 900 at a scale factor
  // of 1. Another scale factor would change the number of pixels.
  EXPECT_EQ(shot.out, "PNG 1280 900\n");
  StopServer();
}

}  // namespace
}  // namespace lvcam_test
