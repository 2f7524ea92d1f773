#include "core/apiserver/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"

namespace core::apiserver {
namespace {
constexpr const char* kLog = "zorq::api";
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<bool> g_started{false};
std::atomic<unsigned> g_active{0};
std::mutex g_places_mutex;
std::condition_variable g_place_freed;
std::mutex g_status_mutex;
ListenerStatus g_status;

void set_status(ListenerStatus s) {
  std::lock_guard lk(g_status_mutex);
  g_status = std::move(s);
}

// Sleeps in short steps so a test's stop is seen soon.
void pause(milliseconds total, const std::atomic<bool>& stop) {
  const auto end = Clock::now() + total;
  while (!stop.load() && Clock::now() < end)
    std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(50), end - Clock::now()));
}

std::string_view reason(uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    default: return "Error";
  }
}

bool set_timeout(int fd, int option, milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// One read of at most kReadChunk bytes, waiting no longer than the read
// time-out or what is left of the request's deadline. Bytes read; 0 when
// the peer closed; -1 on a failure or either time-out.
ssize_t read_some(int fd, std::string& into, Clock::time_point deadline, milliseconds read_timeout) {
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min(left, read_timeout).count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    char buf[kReadChunk];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n > 0) into.append(buf, static_cast<size_t>(n));
    return n;
  }
}

void release_place() {
  {
    std::lock_guard lk(g_places_mutex);
    g_active.fetch_sub(1);
  }
  g_place_freed.notify_one();
}

// Waits up to `grace` for a free place; true when there is one.
bool wait_for_place(unsigned max, milliseconds grace) {
  std::unique_lock lk(g_places_mutex);
  return g_place_freed.wait_for(lk, grace, [max] { return g_active.load() < max; });
}

// After the reply, when the client sent more than was read: stop sending and
// take what it still sends for a short while, so that closing with unread
// bytes does not reset the connection before the client has read the reply.
void drain(int fd) {
  char probe;
  if (::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
  ::shutdown(fd, SHUT_WR);
  const auto end = Clock::now() + milliseconds(300);
  size_t taken = 0;
  char buf[kReadChunk];
  while (taken < (256u << 10)) {
    auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return;
    taken += static_cast<size_t>(n);
  }
}

int bind_listener(uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Starts the connection's thread; on failure the connection is closed and
// its place given back here.
void dispatch(int fd, uint16_t port, const std::shared_ptr<const Hooks>& hooks) {
  g_active.fetch_add(1);
  try {
    std::thread([fd, port, hooks] { serve_connection(fd, port, *hooks); }).detach();
  } catch (...) {
    ::close(fd);
    release_place();
  }
}

}  // namespace

std::string reply_text(const Reply& r) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}",
      r.status, reason(r.status), r.body.size(), r.body);
}

bool respond(int fd, const Reply& r) {
  const std::string text = reply_text(r);
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void handle(int fd, uint16_t port, const Hooks& hooks) {
  const Limits& lim = hooks.limits;
  if (!set_timeout(fd, SO_RCVTIMEO, lim.read_timeout) || !set_timeout(fd, SO_SNDTIMEO, lim.write_timeout)) return;
  const auto deadline = Clock::now() + lim.request_deadline;

  std::string buffer;
  std::optional<size_t> end;
  while (!(end = head_end(buffer))) {
    if (buffer.size() > kMaxHead) {
      respond(fd, error_reply(413, "Headers too large"));
      drain(fd);
      return;
    }
    if (read_some(fd, buffer, deadline, lim.read_timeout) <= 0) return;
  }

  Request req = parse_head(std::string_view(buffer).substr(0, *end));
  req.port = port;
  auto finish = [&](const Reply& r) {
    respond(fd, r);
    drain(fd);
  };
  const std::string* host = req.header("host");
  if (!host_allowed(host ? *host : std::string_view{}, port)) return finish(error_reply(403, "Host not allowed"));
  if (req.header("origin")) return finish(error_reply(403, "Browser cross-origin requests are not allowed"));
  const std::string* length_text = req.header("content-length");
  const uint64_t length = length_text ? parse_length(*length_text) : 0;
  if (length > kMaxBody) return finish(error_reply(413, "Body too large"));

  req.body = buffer.substr(*end + 4);
  buffer.clear();
  while (req.body.size() < length) {
    ssize_t n = read_some(fd, req.body, deadline, lim.read_timeout);
    if (n < 0) return;
    if (n == 0) break;  // the client closed its side: what came is the body
  }
  finish(hooks.route(req));
}

void serve_connection(int fd, uint16_t port, const Hooks& hooks) {
  struct Release {
    int fd;
    ~Release() {
      ::close(fd);
      release_place();
    }
  } release{fd};
  try {
    handle(fd, port, hooks);
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "API request failed: {}", e.what());
  } catch (...) {
    ZLOG_WARN(kLog, "API request failed");
  }
}

void listen(const Hooks& hooks_in, const std::atomic<bool>& stop) {
  auto hooks = std::make_shared<const Hooks>(hooks_in);
  const Limits& lim = hooks->limits;
  int sock = -1;
  uint16_t bound = 0;
  auto close_socket = [&] {
    if (sock >= 0) ::close(sock);
    sock = -1;
    set_status({});
  };
  while (!stop.load()) {
    Settings s;
    try {
      s = hooks->settings();
    } catch (...) {
      s.enabled = false;
    }
    if (!(sock >= 0 && s.enabled && s.port == bound)) {
      if (sock < 0 && !s.enabled) {
        pause(lim.off_interval, stop);
        continue;
      }
      close_socket();
      if (!s.enabled) {
        pause(lim.off_interval, stop);
        continue;
      }
      std::string error;
      sock = bind_listener(s.port, error);
      if (sock < 0) {
        set_status({false, fmt::format("Port {} unavailable: {} (another Zerlap Orvan instance or the agent may "
                                       "already serve the API)",
                                       s.port, error)});
        pause(lim.off_interval, stop);
        continue;
      }
      bound = s.port;
      ZLOG_INFO(kLog, "local API listening on 127.0.0.1:{}", bound);
      set_status({true, std::nullopt});
    }
    // Waiting on the socket rather than sleeping: a client is taken at once,
    // and the preferences are still looked at every poll interval.
    pollfd p{sock, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(lim.poll_interval.count()));
    if (r <= 0) continue;
    int fd = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) pause(lim.poll_interval, stop);
      continue;
    }
    if (g_active.load() >= lim.max_connections && !wait_for_place(lim.max_connections, lim.place_grace)) {
      ::close(fd);
      continue;
    }
    dispatch(fd, bound, hooks);
  }
  close_socket();
}

void start(Hooks hooks) {
  if (g_started.exchange(true)) return;
  try {
    std::thread([hooks = std::move(hooks)] {
      pthread_setname_np(pthread_self(), "api");
      static const std::atomic<bool> never{false};
      listen(hooks, never);
    }).detach();
  } catch (...) {
    // No thread: the API stays off for this process.
  }
}

ListenerStatus listener_status() {
  std::lock_guard lk(g_status_mutex);
  return g_status;
}

unsigned active_connections() { return g_active.load(); }

}  // namespace core::apiserver
