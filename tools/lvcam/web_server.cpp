// The web view's connections on Boost.Beast over Asio: one thread, one
// event loop, every socket non-blocking. A thread per connection (as the
// view first had) lets a few clients that send slowly, or not at all, take
// every thread; here a client that holds a connection costs a few
// kilobytes and a timer, nothing more. Beast was taken over the others on
// offer because its stream puts one deadline on a whole request (headers
// and body together, however slowly they trickle in), its parser bounds a
// body however it is sent (chunked too), and the connections stay ours to
// count per address and to feed the live picture frame by frame; the
// alternative to hand, libmicrohttpd, only times out idle connections.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include "web_server.h"

#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "controls.h"
#include "session.h"
#include "web_page.h"

namespace lvcam {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr size_t kHeaderLimit = 8 * 1024;
// The read buffer holds a request's headers and the start of its body.
constexpr size_t kReadBuffer = kHeaderLimit + kMaxBody + 1024;
constexpr size_t kQueuedWork = 32;
// Connections that are only told "no": a few, since each is a file
// descriptor; beyond them a connection is closed at once.
constexpr int kRefusing = 64;
// After the last answer, what the client still sends is read and dropped
// for a moment, so that the answer is not lost to a reset.
constexpr std::chrono::seconds kLinger{2};
constexpr size_t kLingerBytes = 256 * 1024;
// What a viewer's client may send on the stream's connection.
constexpr size_t kViewerBytes = 64 * 1024;
constexpr std::chrono::seconds kStopGrace{2};
constexpr int kSpareDescriptors = 64;
constexpr char kBoundary[] = "lvcamframe";
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

std::string ErrorBody(const std::string& message) {
  return DumpJson(Json{{"error", message}}, -1);
}

// An IPv4 client on an IPv6 socket counts as the IPv4 address it is.
net::ip::address Plain(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  return address;
}

bool Quiet(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == net::error::eof || ec == net::error::operation_aborted ||
         ec == net::error::connection_reset || ec == net::error::bad_descriptor ||
         ec == beast::error::timeout;
}

}  // namespace

class WebServer::Impl {
 public:
  Impl(const WebLimits& limits, CameraWork work) : limits_(limits), work_(std::move(work)) {}
  ~Impl() {
    // Stopped here only on a way out that skipped Stop; nothing to report.
    try {
      Stop();
    } catch (const std::exception&) {
    }
  }

  class Connection;
  // NOLINTNEXTLINE(bugprone-exception-escape): its moves are Decision's, which do not throw.
  struct Job {
    Decision decision;
    std::weak_ptr<Connection> connection;
    bool started = false;  // guarded by mutex_
  };

  bool Listen(const std::string& host, int port, std::string* error);
  void Start();
  void Stop();
  size_t RunCameraWork(size_t most);
  void Publish(std::vector<uint8_t> jpeg);
  // The event loop's side of a connection's end, and of a request that
  // is no longer wanted (false when the camera loop has begun it).
  void Forget(Connection* connection);
  void Uncount(Connection* connection);
  bool Withdraw(const std::shared_ptr<Job>& job);

  net::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  net::steady_timer retry_{io_};
  net::steady_timer grace_{io_};
  WebLimits limits_;
  CameraWork work_;
  HostCheck hosts_{0, {}};
  std::thread thread_;

  // The event loop's own.
  std::set<Connection*> connections_;
  // The counted connections of each address, oldest first.
  std::map<net::ip::address, std::vector<Connection*>> perAddress_;
  int open_ = 0;
  int refusing_ = 0;
  uint64_t admitted_ = 0;
  std::set<Connection*> viewers_;
  std::shared_ptr<const std::vector<uint8_t>> latest_;
  uint64_t frameNumber_ = 0;
  bool stopping_ = false;
  std::array<char, 4096> scratch_{};  // what is read only to be dropped

  std::atomic<int> watching_{0};

  // Shared with the camera loop.
  std::mutex mutex_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool closed_ = false;
  std::shared_ptr<const std::vector<uint8_t>> arriving_;

 private:
  void Accept();
  void Admit(tcp::socket socket);
  Connection* Evictable(const net::ip::address* address) const;
  void TakeFrame();
  void StopEvents();
};

class WebServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket, net::ip::address address, bool counted)
      : server_(server),
        stream_(std::move(socket)),
        address_(std::move(address)),
        counted_(counted),
        refusal_(!counted),
        serial_(server.admitted_++),
        buffer_(kReadBuffer),
        patience_(server.io_) {
    beast::error_code ec;
    local_ = Plain(stream_.socket().local_endpoint(ec).address()).to_string();
    server_.connections_.insert(this);
  }
  ~Connection() { server_.Forget(this); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void ReadRequest();
  // Answers `status` before any request is read and closes.
  void Refuse(int status, const std::string& message) { Answer(status, ErrorBody(message), true); }
  void OnCameraAnswer(const WebAnswer& answer);
  void Offer();
  void Close();
  // Waiting for a request, streaming, or saying goodbye: nothing is lost
  // when it is closed.
  bool Idle() const { return Waiting() || state_ == State::kStreaming; }
  // Only waiting for the client: between requests, in the middle of one,
  // or after the last answer. Closing it loses nothing the server owes.
  bool Waiting() const { return state_ == State::kReading || state_ == State::kLingering; }

 private:
  enum class State { kReading, kCamera, kAnswering, kStreaming, kLingering, kClosed };

  void OnHeader(const beast::error_code& ec);
  void ReadBody();
  void OnRequest(const beast::error_code& ec);
  void OnReadError(const beast::error_code& ec);
  void AskCamera(Decision decision);
  void StartStream();
  void Discard(size_t taken);
  void Answer(int status, std::string body, bool close,
              const std::string& type = "application/json", const std::string& allow = "");
  void Linger();
  void Drain(size_t taken);

  Impl& server_;
  beast::tcp_stream stream_;
  net::ip::address address_;
  std::string local_;
  bool counted_;           // one of its address's places (until it is closed)
  const bool refusal_;     // only told "no": one of the kRefusing
  const uint64_t serial_;  // the order connections came in
  State state_ = State::kReading;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  std::shared_ptr<http::response<http::string_body>> response_;
  std::shared_ptr<Job> job_;
  net::steady_timer patience_;
  // The live picture.
  bool viewer_ = false;
  bool writing_ = false;
  uint64_t sent_ = 0;
  std::string part_;
  std::shared_ptr<const std::vector<uint8_t>> frame_;

  friend class Impl;
};

// Connection ---------------------------------------------------------------

void WebServer::Impl::Connection::ReadRequest() {
  state_ = State::kReading;
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(kMaxBody);
  // One deadline for the whole request, however it trickles in.
  stream_.expires_after(server_.limits_.clientTimeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (self->state_ != State::kClosed) self->OnHeader(ec);
                          });
}

void WebServer::Impl::Connection::OnHeader(const beast::error_code& ec) {
  if (ec) return OnReadError(ec);
  if (beast::iequals(parser_->get()[http::field::expect], "100-continue") && !parser_->is_done()) {
    // Under the same deadline: the timers still run to the request's end.
    net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                     [self = shared_from_this()](beast::error_code e, size_t) {
                       if (self->state_ == State::kClosed) return;
                       if (e) return self->Close();
                       self->ReadBody();
                     });
    return;
  }
  ReadBody();
}

void WebServer::Impl::Connection::ReadBody() {
  if (parser_->is_done()) return OnRequest({});
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, size_t) {
                     if (self->state_ != State::kClosed) self->OnRequest(ec);
                   });
}

void WebServer::Impl::Connection::OnReadError(const beast::error_code& ec) {
  if (Quiet(ec)) return Close();
  // The rest of the stream cannot be read as requests: answered, then closed.
  version_ = 11;
  keepAlive_ = false;
  if (ec == http::error::body_limit) {
    return Answer(413, ErrorBody("the request body is larger than 16 KiB"), true);
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return Answer(431, ErrorBody("the request's headers are larger than 8 KiB"), true);
  }
  Answer(400, ErrorBody("not a well-formed HTTP request: " + ec.message()), true);
}

void WebServer::Impl::Connection::OnRequest(const beast::error_code& ec) {
  if (ec) return OnReadError(ec);
  const auto& request = parser_->get();
  version_ = request.version();
  keepAlive_ = request.keep_alive();
  RequestFacts facts;
  facts.method = request.method_string();
  facts.target = request.target();
  facts.host = request[http::field::host];
  facts.hostHeaders = static_cast<int>(request.count(http::field::host));
  if (request.count(http::field::content_type) > 0) {
    facts.contentType = request[http::field::content_type];
  }
  facts.body = request.body();
  facts.localAddress = local_;
  Decision decision = Decide(server_.hosts_, facts);
  if (decision.status != 200) {
    return Answer(decision.status, ErrorBody(decision.error), false, "application/json",
                  decision.allow);
  }
  switch (decision.route) {
    case Route::kPage:
      return Answer(200, kWebPage, false, "text/html; charset=utf-8");
    case Route::kSnapshot:
      if (!server_.latest_) return Answer(503, ErrorBody("no frame yet"), false);
      return Answer(200, std::string(server_.latest_->begin(), server_.latest_->end()), false,
                    "image/jpeg");
    case Route::kStream:
      return StartStream();
    case Route::kState:
    case Route::kControl:
    case Route::kStill:
      return AskCamera(std::move(decision));
  }
}

void WebServer::Impl::Connection::AskCamera(Decision decision) {
  auto job = std::make_shared<Job>();
  job->decision = std::move(decision);
  job->connection = weak_from_this();
  {
    std::lock_guard lock(server_.mutex_);
    if (server_.closed_ || server_.jobs_.size() >= kQueuedWork) {
      return Answer(503, ErrorBody("the camera is busy"), false);
    }
    server_.jobs_.push_back(job);
  }
  state_ = State::kCamera;
  job_ = job;
  patience_.expires_after(server_.limits_.cameraPatience);
  patience_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->state_ != State::kCamera || !self->job_) return;
    if (self->server_.Withdraw(self->job_)) {
      self->job_.reset();
      self->Answer(503, ErrorBody("the camera is busy"), false);
    }
    // Begun: its answer comes.
  });
}

void WebServer::Impl::Connection::OnCameraAnswer(const WebAnswer& answer) {
  if (state_ != State::kCamera) return;
  job_.reset();
  patience_.cancel();
  Answer(answer.status, DumpJson(answer.body, -1), false);
}

void WebServer::Impl::Connection::Answer(int status, std::string body, bool close,
                                         const std::string& type, const std::string& allow) {
  auto response = std::make_shared<http::response<http::string_body>>();
  response->version(version_);
  response->result(static_cast<unsigned>(status));
  response->set(http::field::content_type, type);
  response->set(http::field::cache_control, "no-store");
  if (!allow.empty()) response->set(http::field::allow, allow);
  response->body() = std::move(body);
  const bool keep = keepAlive_ && !close && !server_.stopping_;
  response->keep_alive(keep);
  response->prepare_payload();
  response_ = response;
  state_ = State::kAnswering;
  stream_.expires_after(server_.limits_.clientTimeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), keep](beast::error_code ec, size_t) {
                      if (self->state_ == State::kClosed) return;
                      self->response_.reset();
                      if (ec) return self->Close();
                      if (keep) return self->ReadRequest();
                      self->Linger();
                    });
}

void WebServer::Impl::Connection::StartStream() {
  if (static_cast<int>(server_.viewers_.size()) >= server_.limits_.viewers) {
    return Answer(
        503,
        ErrorBody("already " + std::to_string(server_.limits_.viewers) + " live pictures served"),
        false);
  }
  server_.viewers_.insert(this);
  server_.watching_.store(static_cast<int>(server_.viewers_.size()));
  viewer_ = true;
  state_ = State::kStreaming;
  writing_ = true;
  part_ = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" +
          std::string(kBoundary) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  stream_.expires_after(server_.limits_.clientTimeout);
  net::async_write(stream_, net::buffer(part_),
                   [self = shared_from_this()](beast::error_code ec, size_t) {
                     if (self->state_ == State::kClosed) return;
                     self->writing_ = false;
                     if (ec) return self->Close();
                     // No deadline on the reading side: a viewer only watches. Each frame
                     // written sets its own.
                     self->stream_.expires_never();
                     self->Discard(0);
                     self->Offer();
                   });
}

// A viewer's client has nothing to say; reading only notices when it goes.
void WebServer::Impl::Connection::Discard(size_t taken) {
  stream_.async_read_some(net::buffer(server_.scratch_),
                          [self = shared_from_this(), taken](beast::error_code ec, size_t n) {
                            if (self->state_ == State::kClosed) return;
                            if (ec || taken + n > kViewerBytes) return self->Close();
                            self->Discard(taken + n);
                          });
}

// The newest frame, once this viewer has taken the one before: a viewer
// that takes its frames slowly gets fewer of them.
void WebServer::Impl::Connection::Offer() {
  if (state_ != State::kStreaming || writing_ || !server_.latest_ ||
      sent_ == server_.frameNumber_) {
    return;
  }
  sent_ = server_.frameNumber_;
  frame_ = server_.latest_;
  part_ = std::string("--") + kBoundary +
          "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame_->size()) +
          "\r\n\r\n";
  const std::array<net::const_buffer, 3> buffers = {net::buffer(part_), net::buffer(*frame_),
                                                    net::buffer("\r\n", 2)};
  writing_ = true;
  // The reading side is pending, so this sets the writing side's deadline only.
  stream_.expires_after(server_.limits_.clientTimeout);
  net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (self->state_ == State::kClosed) return;
    self->writing_ = false;
    self->frame_.reset();
    if (ec) return self->Close();
    self->Offer();
  });
}

// The answer is out; what the client still sends is read and dropped for a
// moment, since closing a socket with unread bytes resets the connection
// and can take the answer with it.
void WebServer::Impl::Connection::Linger() {
  state_ = State::kLingering;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return Close();
  stream_.expires_after(kLinger);
  Drain(0);
}

void WebServer::Impl::Connection::Drain(size_t taken) {
  stream_.async_read_some(net::buffer(server_.scratch_),
                          [self = shared_from_this(), taken](beast::error_code ec, size_t n) {
                            if (self->state_ == State::kClosed) return;
                            if (ec || taken + n > kLingerBytes) return self->Close();
                            self->Drain(taken + n);
                          });
}

void WebServer::Impl::Connection::Close() {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  // Its place is free once its socket is: the object itself goes when its
  // handlers have run, which a newcomer need not wait for.
  server_.Uncount(this);
  if (viewer_) {
    server_.viewers_.erase(this);
    server_.watching_.store(static_cast<int>(server_.viewers_.size()));
    viewer_ = false;
  }
  if (job_) {
    server_.Withdraw(job_);
    job_.reset();
  }
  patience_.cancel();
  stream_.close();
}

// Impl ---------------------------------------------------------------------

bool WebServer::Impl::Listen(const std::string& host, int port, std::string* error) {
  beast::error_code ec;
  tcp::resolver resolver(io_);
  const auto found = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  const std::string where = host + ":" + std::to_string(port);
  if (ec || found.empty()) {
    *error = "cannot listen on " + where + ": " + (ec ? ec.message() : "no such address");
    return false;
  }
  const tcp::endpoint endpoint = found.begin()->endpoint();
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + where + ": " + ec.message();
    beast::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  // Every connection is a file descriptor: as many as the system lets this
  // process have, within the limit, and some to spare for the camera and
  // the still files.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t wanted = static_cast<rlim_t>(limits_.connections) + kRefusing + kSpareDescriptors;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = std::min(wanted, files.rlim_max);
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    const auto fit = static_cast<int64_t>(files.rlim_cur) - kRefusing - kSpareDescriptors;
    limits_.connections =
        static_cast<int>(std::clamp<int64_t>(fit, limits_.viewers + 1, limits_.connections));
  }
  return true;
}

void WebServer::Impl::Start() {
  Accept();
  // The stop signals are the camera loop's to see, not this thread's.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE}) {
    sigaddset(&block, s);
  }
  pthread_sigmask(SIG_BLOCK, &block, &old);
  thread_ = std::thread([this] {
    while (true) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        Note("serve", std::string("the web server: ") + e.what());
      }
    }
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void WebServer::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping_ || ec == net::error::operation_aborted) return;
    if (ec) {
      // Out of file descriptors, most likely: try again in a moment rather
      // than spin.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](beast::error_code e) {
        if (!e && !stopping_) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

// One address holds a few connections and the server a few hundred, so
// that no client can take every file descriptor. A newcomer beyond either
// limit is let in by closing a connection that is only waiting (idle, or
// still sending its request, or taking its leave after the last answer)
// rather than being refused: a hostile program on the user's own machine
// shares the browser's address, and refusing newcomers would lock the
// browser out for as long as the other holds its places. A connection
// whose request is being answered, or a live picture (which --viewers
// bounds), is never closed for this; only when every place is taken by
// those is the newcomer refused.
//
// What holds against a client that reconnects in a tight loop: the
// newcomer is the newest of its address, so the loop must open perAddress
// connections between the newcomer's connect and its request being read to
// push it out. The first read is tried as a connection is accepted, and
// its handler runs before the next accept's, so a request that came with
// the connect (as HTTP libraries and browsers send it) is taken up before
// any later connection is let in. What does not hold: a client that waits
// after connecting before it sends, even for a millisecond, loses against
// a loop on the same machine, which opens tens of thousands a second; a
// connection kept open between requests can be closed (as any server may
// close an idle one, and browsers then ask on a new one); and a loop that
// keeps every place of its address being answered (asking for answers it
// does not read, each for up to the client timeout) has that address
// refused.
void WebServer::Impl::Admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  const net::ip::address address = Plain(remote.address());
  const auto held = perAddress_.find(address);
  const bool addressFull =
      held != perAddress_.end() && static_cast<int>(held->second.size()) >= limits_.perAddress;
  if (addressFull || open_ >= limits_.connections) {
    if (Connection* room = Evictable(addressFull ? &address : nullptr)) {
      room->Close();
    } else {
      const std::string refusal =
          addressFull
              ? "already " + std::to_string(limits_.perAddress) + " connections from " +
                    address.to_string() + ", each being answered or streaming; close one first"
              : "the server holds as many connections as it takes, each being answered or "
                "streaming; try again later";
      if (refusing_ >= kRefusing) return;  // closed at once
      ++refusing_;
      std::make_shared<Connection>(*this, std::move(socket), address, false)->Refuse(503, refusal);
      return;
    }
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), address, true);
  ++open_;  // first: Uncount undoes it should the next line throw
  perAddress_[address].push_back(connection.get());
  connection->ReadRequest();
}

// The oldest connection that is only waiting: of `address` when it holds
// too many, else of the address holding the most. That address rather than
// the oldest connection anywhere: a flood from many addresses (a network's
// worth of IPv6, all of 127/8 here) fills the server with connections newer
// than a browser's, and it is the flood's place that should go, not the
// browser's one or two. Null when every connection is being answered or
// streaming.
WebServer::Impl::Connection* WebServer::Impl::Evictable(const net::ip::address* address) const {
  const auto oldestWaiting = [](const std::vector<Connection*>& held) -> Connection* {
    const auto it =
        std::find_if(held.begin(), held.end(), [](const Connection* c) { return c->Waiting(); });
    return it == held.end() ? nullptr : *it;
  };
  if (address != nullptr) {
    const auto it = perAddress_.find(*address);
    return it == perAddress_.end() ? nullptr : oldestWaiting(it->second);
  }
  Connection* found = nullptr;
  size_t most = 0;
  for (const auto& entry : perAddress_) {
    const std::vector<Connection*>& held = entry.second;
    if (held.size() < most) continue;
    Connection* candidate = oldestWaiting(held);
    if (candidate == nullptr) continue;
    if (found == nullptr || held.size() > most || candidate->serial_ < found->serial_) {
      found = candidate;
      most = held.size();
    }
  }
  return found;
}

void WebServer::Impl::Uncount(Connection* connection) {
  if (!connection->counted_) return;
  connection->counted_ = false;
  --open_;
  const auto it = perAddress_.find(connection->address_);
  if (it == perAddress_.end()) return;
  auto& held = it->second;
  held.erase(std::remove(held.begin(), held.end(), connection), held.end());
  if (held.empty()) perAddress_.erase(it);
}

void WebServer::Impl::Forget(Connection* connection) {
  connections_.erase(connection);
  Uncount(connection);
  if (connection->refusal_) --refusing_;
  if (stopping_ && connections_.empty()) {
    // The last one gone: the loop need not wait out the grace. Called from
    // a destructor, so a failure to cancel is left to the timer.
    try {
      grace_.cancel();
    } catch (const std::exception&) {
    }
  }
}

bool WebServer::Impl::Withdraw(const std::shared_ptr<Job>& job) {
  std::lock_guard lock(mutex_);
  if (job->started) return false;
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  return true;
}

size_t WebServer::Impl::RunCameraWork(size_t most) {
  size_t done = 0;
  for (; done < most; ++done) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) break;
      job = jobs_.front();
      jobs_.pop_front();
      job->started = true;
    }
    WebAnswer answer;
    try {
      answer = work_(job->decision);
    } catch (const std::exception& e) {
      // A fault of this program, answered rather than ended on.
      answer = WebAnswer{500, Json{{"error", std::string("lvcam serve failed: ") + e.what()}}};
    }
    net::post(io_, [job, answer = std::move(answer)] {
      if (const auto connection = job->connection.lock()) connection->OnCameraAnswer(answer);
    });
  }
  return done;
}

// Only the newest picture waits for the event loop: frames that come while
// it is busy replace each other rather than pile up.
void WebServer::Impl::Publish(std::vector<uint8_t> jpeg) {
  auto frame = std::make_shared<const std::vector<uint8_t>>(std::move(jpeg));
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    post = !arriving_;
    arriving_ = std::move(frame);
  }
  if (post) net::post(io_, [this] { TakeFrame(); });
}

void WebServer::Impl::TakeFrame() {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(arriving_);
  }
  ++frameNumber_;
  for (Connection* viewer : viewers_) viewer->Offer();
}

void WebServer::Impl::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // What was asked before is answered, so no client waits out its patience.
  while (RunCameraWork(kQueuedWork) > 0) {
  }
  net::post(io_, [this] { StopEvents(); });
  thread_.join();
}

void WebServer::Impl::StopEvents() {
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
  const std::vector<Connection*> all(connections_.begin(), connections_.end());
  for (Connection* c : all) {
    if (c->Idle()) c->Close();
  }
  if (connections_.empty()) return;
  grace_.expires_after(kStopGrace);
  grace_.async_wait([this](beast::error_code e) {
    if (e) return;
    const std::vector<Connection*> left(connections_.begin(), connections_.end());
    for (Connection* c : left) c->Close();
  });
}

// WebServer ----------------------------------------------------------------

WebServer::WebServer(const WebLimits& limits, CameraWork work)
    : impl_(std::make_unique<Impl>(limits, std::move(work))) {}
WebServer::~WebServer() = default;

bool WebServer::Listen(const std::string& host, int port, std::string* error) {
  return impl_->Listen(host, port, error);
}
int WebServer::Port() const {
  beast::error_code ec;
  return impl_->acceptor_.local_endpoint(ec).port();
}
std::string WebServer::Address() const {
  beast::error_code ec;
  return impl_->acceptor_.local_endpoint(ec).address().to_string();
}
bool WebServer::Loopback() const {
  beast::error_code ec;
  return impl_->acceptor_.local_endpoint(ec).address().is_loopback();
}
bool WebServer::Wildcard() const {
  beast::error_code ec;
  return impl_->acceptor_.local_endpoint(ec).address().is_unspecified();
}
int WebServer::Connections() const {
  return impl_->limits_.connections;
}
void WebServer::SetHosts(HostCheck hosts) {
  impl_->hosts_ = std::move(hosts);
}
void WebServer::Start() {
  impl_->Start();
}
size_t WebServer::RunCameraWork(size_t most) {
  return impl_->RunCameraWork(most);
}
void WebServer::Publish(std::vector<uint8_t> jpeg) {
  impl_->Publish(std::move(jpeg));
}
bool WebServer::Watched() const {
  return impl_->watching_.load() > 0;
}
void WebServer::Stop() {
  impl_->Stop();
}

}  // namespace lvcam
