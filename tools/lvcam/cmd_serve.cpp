// lvcam serve: the camera in a web browser. One page with the live picture
// (MJPEG over HTTP), the histograms, the controls and a still button, and
// a small JSON API behind it. The connections live in an event loop of
// their own (web_server.h); every library call happens on this program's
// main thread, between frames, since the library takes its calls from one
// thread at a time: the frame first, so that the picture keeps its rate,
// then a few of the requests that wait for the camera.
#include <fcntl.h>
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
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
#include "web_request.h"
#include "web_server.h"

namespace lvcam {
namespace {

constexpr char kDetails[] =
    "Open the address it prints in a browser. It listens on the loopback address\n"
    "only unless --listen names another, and warns when it does: whoever reaches\n"
    "the port can watch the camera and change its settings. Whatever it listens\n"
    "on, it answers only requests that name it: its address, localhost, its host\n"
    "name, or a name given with --allow-host (against pages elsewhere that point\n"
    "a name of theirs at this machine). A client has --client-timeout to send a\n"
    "whole request and may hold 8 connections at once: a ninth closes its oldest\n"
    "that is only waiting. Settings changed in the page last for this run;\n"
    "`lvcam set` keeps them.\n"
    "API: GET /api/state; POST /api/control {\"name\": ..., \"value\": ...};\n"
    "POST /api/still; GET /stream.mjpg; GET /snapshot.jpg.";

// Stills are numbered in four digits; the numbers never outgrow them.
constexpr uint64_t kLastStill = 9999;
// Requests for the camera run after each frame, a few at a time, so that
// many clients asking at once slow their own answers, not the picture.
constexpr size_t kWorkPerFrame = 4;

struct Address {
  std::string host;
  int port = 0;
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
  return a;
}

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string ThisMachine() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// "412 KiB" free where the stills go.
std::string FreeSpace(const std::string& directory) {
  struct statvfs disk {};
  if (statvfs(directory.c_str(), &disk) != 0) return "unknown space";
  const double bytes = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
  char text[32];
  if (bytes < 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  }
  return text;
}

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + FileName(name);
  return text;
}

void RemovePaths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

enum class Claim { kMine, kTaken, kFailed };

// Creates each file empty, and only where no file of that name is: the
// number is this still's even if another program writes stills into the
// same directory at the same moment. The names made are added to `made`.
Claim ClaimNames(const std::vector<std::string>& names, std::vector<std::string>* made,
                 std::string* problem) {
  for (const auto& name : names) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      if (error == EEXIST) return Claim::kTaken;
      *problem = "cannot create " + name + ": " + std::strerror(error);
      return Claim::kFailed;
    }
    close(fd);
    made->push_back(name);
  }
  return Claim::kMine;
}

class ServeCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand(
        "serve", "the live picture, histograms and controls in a web browser");
    c->add_option("--listen", listen_,
                  "address and port (default 127.0.0.1:8080; port 0: any free)")
        ->type_name("HOST:PORT");
    c->add_option("--allow-host", allowHosts_,
                  "a further name the server is reached by (repeatable; its address, localhost "
                  "and the host name are taken anyway)")
        ->type_name("NAME")
        ->delimiter(',');
    c->add_option("--viewers", viewers_, "live pictures served at once (1..32, default 4)")
        ->type_name("N")
        ->check(WholeNumber(1, 32));
    c->add_option("--client-timeout", clientSeconds_,
                  "time a client has to send a whole request, or to take an answer or a frame "
                  "(default 10)")
        ->type_name("SECONDS")
        ->check(PositiveSeconds(600));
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
  WebAnswer OnCamera(const Decision& request);
  Json State();
  WebAnswer Still();
  void OnFrame(WebServer& server);

  CommonOptions common_;
  SettingOptions settings_;
  std::string listen_ = "127.0.0.1:8080";
  std::vector<std::string> allowHosts_;
  int viewers_ = 4;
  double clientSeconds_ = 10;
  TextOption stills_, formats_;

  // The camera loop's own.
  const char* name_ = nullptr;
  FrameStream* stream_ = nullptr;
  std::optional<OutputNames> stillNames_;
  uint64_t nextStill_ = 1;
  bool haveImage_ = false;
  HdFrameStatistics statistics_{};
  std::deque<int64_t> recent_;  // device times of the last frames
  JpegWriter jpeg_{80};
  Clock::time_point lastPicture_{};
};

// Runs as a Hub task, since it calls the library and reads what OnFrame writes.
Json ServeCommand::State() {
  const LvFrameInfo& info = stream_->Info();
  const HdFrameHeader& h = stream_->ImageHeader();
  double fps = 0;
  // Needs two different times to divide by, and none that run backwards. Thirty frames 40 ms apart
  // span 29 intervals, 1.16e9 ns, which gives 29e9 / 1.16e9 = 25 frames a second.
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

// The newest frame in every format asked for, each written by itself so
// that the answer can say which came out. A number once taken is never
// taken again, whether or not its files could be written.
WebAnswer ServeCommand::Still() {
  const auto refused = [](int status, const std::string& message) {
    return WebAnswer{status, Json{{"error", message}}};
  };
  if (!haveImage_) return refused(503, "no frame yet");
  uint64_t number = 0;
  std::vector<OutputNames::File> files;
  std::vector<std::string> made;
  while (true) {
    if (nextStill_ > kLastStill) return refused(507, "the still numbers up to 9999 are used up");
    number = nextStill_++;
    files = stillNames_->Files(number);
    std::vector<std::string> names;
    for (const auto& f : files) {
      names.push_back(f.wanted);
      if (f.library != f.wanted) names.push_back(f.library);
    }
    std::string problem;
    made.clear();
    const Claim claim = ClaimNames(names, &made, &problem);
    if (claim == Claim::kMine) break;
    RemovePaths(made);
    if (claim == Claim::kFailed) {
      Note("serve", problem);
      return refused(507, problem);
    }
  }

  const std::string base = stillNames_->Base(number);
  std::vector<std::string> written, failed;
  for (const auto& [bit, extension] : FormatExtensions()) {
    if ((stillNames_->Formats() & bit) == 0) continue;
    const std::string library = base + "." + extension;
    const auto file = std::find_if(files.begin(), files.end(), [&](const OutputNames::File& f) {
      return f.library == library;
    });
    if (file == files.end()) continue;
    const int32_t rc = HdSaveFile(stream_->Image(), base.c_str(), bit, name_);
    std::error_code ec;
    bool ok = rc == HD_OK && std::filesystem::file_size(file->library, ec) > 0 && !ec;
    if (ok && file->wanted != file->library) {
      std::filesystem::rename(file->library, file->wanted, ec);
      ok = !ec;
    }
    if (ok) {
      written.push_back(file->wanted);
    } else {
      // Whatever the writer left behind is ours, and incomplete.
      RemovePaths({file->library, file->wanted});
      failed.push_back(file->wanted);
    }
  }
  if (failed.empty()) return WebAnswer{200, Json{{"files", written}}};
  std::string message = "could not write " + Joined(failed) + " (" +
                        FreeSpace(stillNames_->Directory()) + " free in " +
                        stillNames_->Directory() + ")";
  if (!written.empty()) message += "; wrote " + Joined(written);
  Note("serve", message);
  return WebAnswer{507, Json{{"error", message}, {"files", written}, {"failed", failed}}};
}

WebAnswer ServeCommand::OnCamera(const Decision& request) {
  switch (request.route) {
    case Route::kState:
      return WebAnswer{200, State()};
    case Route::kControl: {
      ControlError error;
      if (!SetControl(name_, request.control, request.value, &error)) {
        return WebAnswer{error.status, Json{{"error", error.message}}};
      }
      return WebAnswer{
          200, Json{{"name", request.control},
                    {"control", DescribeControl(name_, request.control, stream_->Info().fourcc)}}};
    }
    case Route::kStill:
      return Still();
    default:
      return WebAnswer{404, Json{{"error", "no such page"}}};
  }
}

void ServeCommand::OnFrame(WebServer& server) {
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
  if (!server.Watched() && now - lastPicture_ < std::chrono::milliseconds(500)) return;
  lastPicture_ = now;
  std::vector<uint8_t> jpeg;
  if (jpeg_.Encode(stream_->Image(), stream_->ImageHeader(), &jpeg)) {
    server.Publish(std::move(jpeg));
  }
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
  for (const auto& name : allowHosts_) {
    if (!ParseServerName(name)) {
      return Fail("serve", kExitUsage,
                  "--allow-host: '" + name + "' is not a host name or address (no port)");
    }
  }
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

  WebLimits limits;
  limits.viewers = viewers_;
  limits.clientTimeout = std::chrono::milliseconds(std::llround(clientSeconds_ * 1000.0));
  WebServer server(limits, [this](const Decision& request) { return OnCamera(request); });
  if (!server.Listen(address->host, address->port, &error)) {
    return Fail("serve", kExitFailure, error);
  }
  const int port = server.Port();
  std::vector<std::string> names = allowHosts_;
  const std::string machine = ThisMachine();
  if (!machine.empty()) names.push_back(machine);
  if (!server.Wildcard()) names.push_back(address->host);
  const HostCheck hosts(port, names);
  server.SetHosts(hosts);
  server.Start();

  const std::string portText = ":" + std::to_string(port);
  if (server.Wildcard()) {
    const std::string here =
        server.Address().find(':') != std::string::npos ? "[::1]" : "127.0.0.1";
    std::printf(
        "lvcam serve: http://%s%s/ on this machine, http://%s%s/ from others (Ctrl-C stops)\n",
        here.c_str(), portText.c_str(), UrlHost(machine).c_str(), portText.c_str());
  } else {
    std::printf("lvcam serve: http://%s%s/ (Ctrl-C stops)\n", UrlHost(server.Address()).c_str(),
                portText.c_str());
  }
  if (!server.Loopback()) {
    std::fprintf(stderr,
                 "lvcam serve: warning: listening on %s%s, not only on this machine: whoever "
                 "reaches that port can watch the camera and change its settings, with no "
                 "password and no encryption. Requests are answered only when they name this "
                 "server (%s), which keeps web pages elsewhere from reaching the camera through "
                 "a visitor's browser, but not a program on the network that names it.\n",
                 UrlHost(server.Address()).c_str(), portText.c_str(),
                 hosts.Described(server.Wildcard() ? "" : server.Address()).c_str());
  }
  std::fflush(stdout);

  int result = kExitOk;
  const auto idle = [&] {
    server.RunCameraWork(kWorkPerFrame);
    return true;
  };
  while (!StopRequested()) {
    const FrameStream::Wait wait = stream.Next(std::chrono::seconds(1), idle);
    if (wait == FrameStream::Wait::kFrame) {
      OnFrame(server);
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
    server.RunCameraWork(kWorkPerFrame);
  }
  server.Stop();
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
