// The web view's HTTP side: one event loop on a thread of its own that
// holds every connection, takes requests with a deadline for the whole of
// each, and hands what needs the camera to the camera loop, which runs it
// between frames. The live picture goes to each viewer as fast as that
// viewer takes it: a slow one skips frames and holds up no one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web_request.h"

namespace lvcam {

struct WebLimits {
  // The time a client has to send a whole request (headers and body), and
  // to take an answer or one frame of the live picture.
  std::chrono::milliseconds clientTimeout{10000};
  // How long a request waits for the camera loop to take it up.
  std::chrono::milliseconds cameraPatience{10000};
  int viewers = 4;        // live pictures at once
  int perAddress = 8;     // connections from one address
  int connections = 512;  // connections in all (fewer when file descriptors are short)
};

// The camera loop's answer to a request.
// NOLINTNEXTLINE(bugprone-exception-escape): its moves are its members', none of which throws.
struct WebAnswer {
  int status = 200;
  Json body;
};

class WebServer {
 public:
  // `work` answers the requests that need the camera (state, control,
  // still); it runs on the thread that calls RunCameraWork.
  using CameraWork = std::function<WebAnswer(const Decision&)>;
  WebServer(const WebLimits& limits, CameraWork work);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds to `host` (an address or a name) and `port` (0: any free one).
  // False with the reason.
  bool Listen(const std::string& host, int port, std::string* error);
  int Port() const;
  // The address it listens on, as text, and what kind it is.
  std::string Address() const;
  bool Loopback() const;
  bool Wildcard() const;
  // The connections it takes in all, after Listen (the file descriptors
  // may not allow the limit).
  int Connections() const;

  // The names a request's Host may give; before Start.
  void SetHosts(HostCheck hosts);
  // Starts the event loop on its own thread.
  void Start();

  // The camera loop's side. Runs at most `most` of the queued requests;
  // the number run.
  size_t RunCameraWork(size_t most);
  // The newest picture for the viewers and /snapshot.jpg.
  void Publish(std::vector<uint8_t> jpeg);
  // Whether anyone watches the live picture.
  bool Watched() const;
  // Takes no more requests for the camera, answers those queued, and ends
  // the event loop once the answers are out (or after two seconds).
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lvcam
