// lvcam serve as a browser and other clients meet it: the page in headless
// Chromium (the picture moves, a control changes the picture and the
// camera's register, the still button saves), and requests that are wrong,
// too large or too many, answered with 4xx or 503 and nothing harmed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

constexpr char kChromium[] = "/usr/bin/chromium";

// lvcam serve in the background, on a free loopback port.
class Server {
 public:
  ~Server() { (void)Stop(); }

  // Starts it and waits for the address it prints. False when it does not
  // come up in time.
  bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& directory) {
    out_ = directory + "/serve.out";
    err_ = directory + "/serve.err";
    std::vector<std::string> argv = {LvcamPath(), "serve", "--listen", "127.0.0.1:0"};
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
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Url() const { return url_; }
  std::string Errors() const { return ReadFile(err_); }

 private:
  pid_t pid_ = -1;
  std::string url_, out_, err_;
};

class ServeTest : public LvcamTest {
 protected:
  void StartServer(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"-r", "1", "--stills", Path("stills/"), "--config", Config()});
    ASSERT_TRUE(server_.Start(args, env_, Scratch())) << server_.Errors();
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
def ask(method, path, body=None, headers=None, raw=None):
    c = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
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
    (("POST", "/api/control", None, None, "x" * 100000), 413, "larger than 16 KiB"),
    (("GET", "/api/state", None, {"Host": "camera.example:80"}), 403, "answers only to"),
    (("GET", "/nothing"), 404, "no such page"),
]
for args, status, words in cases:
    got, message = error(*ask(*args))
    assert got == status and words in message, (args[:2], got, message)
# Many at once: every one is answered, 200 or 503, and in time.
answers = []
def one():
    try:
        answers.append(ask("GET", "/api/state")[0])
    except Exception as e:
        answers.append(repr(e))
start = time.monotonic()
threads = [threading.Thread(target=one) for _ in range(64)]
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

// Catches a server that crashes, hangs or takes a value the camera cannot
// on bad, oversized or too many requests, or that serves everyone who asks.
TEST_F(ServeTest, BadRequestsAreRefusedWithoutHarm) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  StartServer({"--viewers", "4"});
  const auto r = Python(kRequests, {server_.Url()}, false);
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out, "ok\n");
  StopServer();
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
  REQUIRE_PILLOW();
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is missing";
  StartServer();
  fs::create_directories(Path("chromium"));
  const auto r = Python(kBrowser, {kChromium, server_.Url(), Path("chromium"), Path("serve.png")});
  EXPECT_EXIT_CODE(r, 0);
  EXPECT_EQ(r.out.rfind("ok " + Path("stills/still-0001.jpg"), 0), 0u) << r.out;
  const auto shot = Python(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.width, im.height)
)",
                           {Path("serve.png")});
  EXPECT_EQ(shot.out, "PNG 1280 900\n");
  StopServer();
}

}  // namespace
}  // namespace lvcam_test
