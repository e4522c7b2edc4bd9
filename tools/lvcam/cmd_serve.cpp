// lvcam serve: the camera in a web browser. One page with the live picture
// (MJPEG over HTTP), the histograms, the controls and a still button, and
// a small JSON API behind it. Every library call happens on this
// program's main thread, between frames: the HTTP threads hand their work
// over and wait for the answer, since the library takes its calls from one
// thread at a time.
#include <httplib.h>
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "controls.h"
#include "frames.h"
#include "image_files.h"
#include "jpeg_writer.h"
#include "output_names.h"
#include "session.h"
#include "settings.h"
#include "signals.h"
#include "web_page.h"

namespace lvcam {
namespace {

constexpr char kDetails[] =
    "Open the address it prints in a browser. It listens on the loopback address\n"
    "only unless --listen names another, and warns when it does: whoever reaches\n"
    "the port can watch the camera and change its settings. Settings changed in\n"
    "the page last for this run; `lvcam set` keeps them.\n"
    "API: GET /api/state; POST /api/control {\"name\": ..., \"value\": ...};\n"
    "POST /api/still; GET /stream.mjpg; GET /snapshot.jpg.";

constexpr size_t kMaxBody = 16 * 1024;
constexpr size_t kQueuedConnections = 64;
constexpr size_t kQueuedTasks = 32;
constexpr char kBoundary[] = "lvcamframe";
// Stills are numbered in four digits; the numbers never outgrow them.
constexpr uint64_t kLastStill = 9999;

// The HTTP threads: a fixed number, and a bounded queue of accepted
// connections; when it is full the accepting thread waits, so the
// connections beyond stay in the kernel's backlog instead of in memory.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(size_t threads, size_t queue) : limit_(queue) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~BoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return closing_ || jobs_.size() < limit_; });
    if (closing_) {
      // Served here rather than dropped: the job owns its socket.
      lock.unlock();
      job();
      return;
    }
    jobs_.push_back(std::move(job));
    work_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (closing_ && threads_.empty()) return;
      closing_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      job();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool closing_ = false;
};

// What the HTTP threads and the camera loop share.
class Hub {
 public:
  // Runs `task` on the camera loop and waits for it. False when the queue
  // is full, the server is stopping, or the loop does not get to the task
  // in time; the task then never runs, since it may refer to the caller's
  // locals. A task the loop has begun is waited for to its end.
  bool OnCamera(std::function<void()> task, std::chrono::milliseconds patience) {
    auto job = std::make_shared<Job>();
    job->run = std::move(task);
    std::future<void> finished = job->done.get_future();
    {
      std::lock_guard lock(mutex_);
      if (tasks_.size() >= kQueuedTasks || stopping_) return false;
      tasks_.push_back(job);
    }
    if (finished.wait_for(patience) == std::future_status::ready) return true;
    {
      std::lock_guard lock(mutex_);
      if (!job->started) {
        tasks_.erase(std::find(tasks_.begin(), tasks_.end(), job));
        return false;
      }
    }
    finished.wait();
    return true;
  }

  // The camera loop's side.
  void RunTasks() {
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        job = tasks_.front();
        tasks_.pop_front();
        job->started = true;
      }
      job->run();
      job->done.set_value();
    }
  }

  void Publish(std::vector<uint8_t> jpeg) {
    {
      std::lock_guard lock(mutex_);
      jpeg_ = std::make_shared<const std::vector<uint8_t>>(std::move(jpeg));
      ++number_;
    }
    arrived_.notify_all();
  }
  // A picture newer than `*seen`, or null after `patience` or when stopping.
  std::shared_ptr<const std::vector<uint8_t>> Next(uint64_t* seen,
                                                   std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, patience, [&] { return stopping_ || number_ != *seen; });
    if (stopping_ || number_ == *seen) return nullptr;
    *seen = number_;
    return jpeg_;
  }
  std::shared_ptr<const std::vector<uint8_t>> Latest() {
    std::lock_guard lock(mutex_);
    return jpeg_;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    arrived_.notify_all();
  }
  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  std::atomic<int> viewers{0};

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  struct Job {
    std::function<void()> run;
    std::promise<void> done;
    bool started = false;  // guarded by mutex_
  };
  std::deque<std::shared_ptr<Job>> tasks_;
  std::shared_ptr<const std::vector<uint8_t>> jpeg_;
  uint64_t number_ = 0;
  bool stopping_ = false;
};

void Reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(DumpJson(body, -1), "application/json");
}

void Error(httplib::Response& res, int status, const std::string& message) {
  Reply(res, status, Json{{"error", message}});
}

struct Address {
  std::string host;
  int port = 0;
  bool loopback = false;
};

std::optional<Address> ParseListen(const std::string& text, std::string* error) {
  Address a;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "--listen: '" + text + "' is not [ADDRESS]:PORT";
      return std::nullopt;
    }
    a.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    a.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  } else {
    a.host = "127.0.0.1";
    port = text;
  }
  if (a.host.empty()) a.host = "127.0.0.1";
  const auto number = ParseInteger("listen", port, 0, 65535, error);
  if (!number) return std::nullopt;
  a.port = static_cast<int>(*number);
  a.loopback = a.host == "localhost" || a.host == "::1" || a.host.rfind("127.", 0) == 0;
  return a;
}

class ServeCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand(
        "serve", "the live picture, histograms and controls in a web browser");
    c->add_option("--listen", listen_,
                  "address and port (default 127.0.0.1:8080; port 0: any free)")
        ->type_name("HOST:PORT");
    c->add_option("--viewers", viewers_, "live pictures served at once (1..32, default 4)")
        ->type_name("N")
        ->check(WholeNumber(1, 32));
    AddText(c, &stills_, "--stills", "NAME|DIR",
            "where the still button saves (default still-%04d.jpg in the current directory)");
    AddText(c, &formats_, "-f,--formats", "LIST", "formats of the stills (default jpg)");
    AddSettingOptions(c, &settings_, SettingScope::kRun);
    AddCommonOptions(c, &common_);
    c->footer(kDetails);
    return c;
  }
  int Run() override;

 private:
  void Routes(httplib::Server& server, const Address& address);
  Json State();
  Json Still();
  void OnFrame();

  CommonOptions common_;
  SettingOptions settings_;
  std::string listen_ = "127.0.0.1:8080";
  int viewers_ = 4;
  TextOption stills_, formats_;

  // The camera loop's own; reached from HTTP threads only through Hub tasks.
  const char* name_ = nullptr;
  FrameStream* stream_ = nullptr;
  std::optional<OutputNames> stillNames_;
  uint64_t nextStill_ = 1;
  bool haveImage_ = false;
  HdFrameStatistics statistics_{};
  std::deque<int64_t> recent_;  // device times of the last frames
  JpegWriter jpeg_{80};
  Clock::time_point lastPicture_{};
  Hub hub_;
};

Json ServeCommand::State() {
  const LvFrameInfo& info = stream_->Info();
  const HdFrameHeader& h = stream_->ImageHeader();
  double fps = 0;
  if (recent_.size() >= 2 && recent_.back() > recent_.front()) {
    fps = static_cast<double>(recent_.size() - 1) * 1e9 /
          static_cast<double>(recent_.back() - recent_.front());
  }
  Json state;
  state["camera"] = name_;
  state["stream"] = {{"frames", stream_->Frames()},
                     {"fps", fps},
                     {"dropped", stream_->Dropped()},
                     {"sequence", info.sequence},
                     {"format", info.fourcc != 0 ? Json(FourccName(info.fourcc)) : Json(nullptr)},
                     {"width", haveImage_ ? h.width : 0},
                     {"height", haveImage_ ? h.height : 0},
                     {"streaming", HdDeviceState(name_) == 1}};
  state["controls"] = DescribeControls(name_, info.fourcc);
  if (haveImage_) {
    const auto counts = [](const HdHistogram& histogram) {
      return std::vector<int32_t>(histogram.count, histogram.count + 256);
    };
    state["histograms"] = {{"combined", counts(statistics_.combined)},
                           {"blue", counts(statistics_.channel[0])},
                           {"green", counts(statistics_.channel[1])},
                           {"red", counts(statistics_.channel[2])}};
  } else {
    state["histograms"] = nullptr;
  }
  return state;
}

Json ServeCommand::Still() {
  if (!haveImage_) return Json{{"status", 503}, {"error", "no frame yet"}};
  // Stills of an earlier run are never written over.
  std::error_code ec;
  while (true) {
    if (nextStill_ > kLastStill) {
      return Json{{"status", 507}, {"error", "the still numbers up to 9999 are used up"}};
    }
    bool taken = false;
    for (const auto& f : stillNames_->Files(nextStill_)) {
      taken = taken || std::filesystem::exists(f.wanted, ec);
    }
    if (!taken) break;
    ++nextStill_;
  }
  const uint64_t number = nextStill_++;
  const auto files = stillNames_->Files(number);
  const std::string base = stillNames_->Base(number);
  if (const int32_t rc = HdSaveFile(stream_->Image(), base.c_str(), stillNames_->Formats(), name_);
      rc != HD_OK) {
    return Json{{"status", 500}, {"error", "HdSaveFile failed: " + ResultText(rc)}};
  }
  std::vector<std::string> written;
  if (CheckWritten("serve", files, &written) != kExitOk) {
    return Json{{"status", 500}, {"error", "the still could not be written"}};
  }
  return Json{{"status", 200}, {"files", written}};
}

void ServeCommand::OnFrame() {
  std::string problem;
  if (!stream_->Decode(&problem)) {
    Note("serve", problem);
    return;
  }
  haveImage_ = ReadStatistics(stream_->Image(), stream_->BufferSize(), &statistics_);
  recent_.push_back(stream_->Info().timestampNs);
  if (recent_.size() > 30) recent_.pop_front();
  // Pictures are made for those who watch; without a viewer, twice a
  // second is enough for /snapshot.jpg.
  const Clock::time_point now = Clock::now();
  if (hub_.viewers.load() == 0 && now - lastPicture_ < std::chrono::milliseconds(500)) return;
  lastPicture_ = now;
  std::vector<uint8_t> jpeg;
  if (jpeg_.Encode(stream_->Image(), stream_->ImageHeader(), &jpeg)) hub_.Publish(std::move(jpeg));
}

void ServeCommand::Routes(httplib::Server& server, const Address& address) {
  const std::string port = std::to_string(address.port);
  const std::vector<std::string> hosts = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port,
                                          address.host + ":" + port};
  // A page elsewhere must not reach the camera through the user's browser:
  // on loopback only this address is a valid Host (no rebinding of a
  // name to it), and changes need a JSON body, which a plain form cannot
  // send across sites.
  server.set_pre_routing_handler(
      [hosts, address](const httplib::Request& req, httplib::Response& res) {
        if (address.loopback) {
          const std::string host = req.get_header_value("Host");
          if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
            Error(res, 403, "this server answers only to " + hosts.front());
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        if (req.method == "POST" &&
            req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
          Error(res, 415, "send the request body as application/json");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    Error(res, res.status,
          res.status == 413   ? "the request body is larger than 16 KiB"
          : res.status == 404 ? "no such page"
                              : "refused (" + std::to_string(res.status) + ")");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kWebPage, "text/html; charset=utf-8");
  });
  server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    Json state;
    if (!hub_.OnCamera([&] { state = State(); }, std::chrono::seconds(5))) {
      return Error(res, 503, "the camera is busy");
    }
    Reply(res, 200, state);
  });
  server.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      return Error(res, 400, "the body is not a JSON object");
    }
    if (!body.contains("name") || !body["name"].is_string() || !body.contains("value")) {
      return Error(res, 400, "give {\"name\": CONTROL, \"value\": VALUE}");
    }
    const std::string key = body["name"].get<std::string>();
    ControlError error;
    bool ok = false;
    Json control;
    if (!hub_.OnCamera(
            [&] {
              ok = SetControl(name_, key, body["value"], &error);
              if (ok) control = DescribeControls(name_, stream_->Info().fourcc)[key];
            },
            std::chrono::seconds(10))) {
      return Error(res, 503, "the camera is busy");
    }
    if (!ok) return Error(res, error.status, error.message);
    Reply(res, 200, Json{{"name", key}, {"control", control}});
  });
  server.Post("/api/still", [this](const httplib::Request&, httplib::Response& res) {
    Json answer;
    if (!hub_.OnCamera([&] { answer = Still(); }, std::chrono::seconds(10))) {
      return Error(res, 503, "the camera is busy");
    }
    const int status = answer["status"].get<int>();
    answer.erase("status");
    Reply(res, status, answer);
  });
  server.Get("/snapshot.jpg", [this](const httplib::Request&, httplib::Response& res) {
    const auto jpeg = hub_.Latest();
    if (!jpeg) return Error(res, 503, "no frame yet");
    res.set_content(reinterpret_cast<const char*>(jpeg->data()), jpeg->size(), "image/jpeg");
  });
  server.Get("/stream.mjpg", [this](const httplib::Request&, httplib::Response& res) {
    if (hub_.viewers.fetch_add(1) >= viewers_) {
      hub_.viewers.fetch_sub(1);
      return Error(res, 503, "already " + std::to_string(viewers_) + " live pictures served");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(
        std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
        [this, seen = uint64_t{0}](size_t, httplib::DataSink& sink) mutable {
          const auto jpeg = hub_.Next(&seen, std::chrono::milliseconds(500));
          if (hub_.Stopping()) return false;
          if (!jpeg) return true;
          const std::string head =
              std::string("--") + kBoundary +
              "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg->size()) +
              "\r\n\r\n";
          return sink.write(head.data(), head.size()) &&
                 sink.write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()) &&
                 sink.write("\r\n", 2);
        },
        [this](bool) { hub_.viewers.fetch_sub(1); });
  });
}

int ServeCommand::Run() {
  BeginCommand(common_);
  std::string error;
  SettingRequest settings;
  if (ReadSettings(settings_, &settings, &error) != kExitOk) {
    return Fail("serve", kExitUsage, error);
  }
  const auto address = ParseListen(listen_, &error);
  if (!address) return Fail("serve", kExitUsage, error);
  stillNames_ = OutputNames::Parse(stills_.Given() ? stills_.value : "still-%04d", formats_.value,
                                   9999, 2, "still", &error);
  if (!stillNames_ || stillNames_->ToStdout()) {
    if (stillNames_) error = "--stills: the stills are files; - is not one";
    return Fail("serve", kExitUsage, error);
  }
  if (int e = PrepareOutputDirectory("serve", stillNames_->Directory()); e != kExitOk) return e;

  CameraSession session("serve");
  if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
  InstallStopSignals();
  name_ = session.Name();
  FrameStream stream("serve", name_);
  stream_ = &stream;
  if (int e = StartWithSettings("serve", name_, &stream, settings); e != kExitOk) return e;

  httplib::Server server;
  const size_t threads = static_cast<size_t>(viewers_) + 8;
  server.new_task_queue = [threads] { return new BoundedPool(threads, kQueuedConnections); };
  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  server.set_keep_alive_timeout(2);
  server.set_keep_alive_max_count(100);
  int port = address->port;
  if (port == 0) {
    port = server.bind_to_any_port(address->host);
  } else if (!server.bind_to_port(address->host.c_str(), port)) {
    port = -1;
  }
  if (port <= 0) {
    return Fail("serve", kExitFailure,
                "cannot listen on " + address->host + ":" + std::to_string(address->port));
  }
  Address bound = *address;
  bound.port = port;
  Routes(server, bound);
  if (!address->loopback) {
    std::fprintf(stderr,
                 "lvcam serve: warning: listening on %s:%d, not only on this machine: whoever "
                 "reaches that port can watch the camera and change its settings\n",
                 address->host.c_str(), port);
  }
  const std::string host =
      address->host.find(':') != std::string::npos ? "[" + address->host + "]" : address->host;
  std::printf("lvcam serve: http://%s:%d/ (Ctrl-C stops)\n", host.c_str(), port);
  std::fflush(stdout);
  std::thread http([&] { server.listen_after_bind(); });

  int result = kExitOk;
  const auto idle = [&] {
    hub_.RunTasks();
    return true;
  };
  while (!StopRequested()) {
    hub_.RunTasks();
    const FrameStream::Wait wait = stream.Next(std::chrono::seconds(1), idle);
    if (wait == FrameStream::Wait::kFrame) {
      OnFrame();
    } else if (wait == FrameStream::Wait::kFailed) {
      if (stream.LastResult() == HD_E_NOT_FOUND) {
        result = FailCall("serve", "LvWaitFrame", stream.LastResult());
        break;
      }
      // A stream being rebuilt (a new format or size) answers stopped for
      // a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (wait == FrameStream::Wait::kStopped) {
      break;
    } else if (wait == FrameStream::Wait::kLost) {
      // No frame comes again from a camera that went away.
      result = WaitFailure("serve", wait, stream, std::chrono::seconds(1));
      break;
    }
  }
  // No task is taken after Stop; those already queued are answered now,
  // so that no HTTP thread waits out its patience while the server ends.
  hub_.Stop();
  hub_.RunTasks();
  server.stop();
  http.join();
  if (StopRequested() && result == kExitOk) {
    if (!Quiet()) std::printf("lvcam serve: stopped by signal %d\n", StopSignal());
    result = kExitInterrupted + StopSignal();
  }
  return result;
}

}  // namespace

std::unique_ptr<Command> MakeServeCommand() {
  return std::make_unique<ServeCommand>();
}

}  // namespace lvcam
