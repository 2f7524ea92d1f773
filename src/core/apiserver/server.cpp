#include "core/apiserver/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "core/log.hpp"

namespace core::apiserver {
namespace {
constexpr const char* kLog = "zorq::api";
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<bool> g_started{false};
std::atomic<unsigned> g_active{0};
std::atomic<unsigned> g_waiting{0};
// The listener's own drain after a reply, and how long it gives a client to
// take a reply the listener writes itself.
constexpr milliseconds kDrainFor{300};
constexpr size_t kDrainBytes = 256u << 10;
constexpr milliseconds kWriteFor{5000};
std::mutex g_status_mutex;
ListenerStatus g_status;

void set_status(ListenerStatus s) {
  std::lock_guard lk(g_status_mutex);
  g_status = std::move(s);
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
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

bool set_timeout(int fd, int option, milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// After the reply, when the client sent more than was read: stop sending and
// take what it still sends for a short while, so that closing with unread
// bytes does not reset the connection before the client has read the reply.
void drain(int fd) {
  char probe;
  if (::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
  ::shutdown(fd, SHUT_WR);
  const auto end = Clock::now() + kDrainFor;
  size_t taken = 0;
  char buf[kReadChunk];
  while (taken < kDrainBytes) {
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

void close_connection(int fd) {
  ::close(fd);
  g_active.fetch_sub(1);
}

// A whole request on its way to a worker; `caller` is who it is for the
// shares (Hooks::caller).
struct Job {
  int fd = -1;
  Request request;
  std::string caller;
};

// The requests waiting for a worker, at most `limit` of them and at most
// `per_caller` of one caller. No caller holds more than `share` workers at
// once: a key's slow requests wait in the queue while those of other keys
// pass them.
class JobQueue {
 public:
  JobQueue(size_t limit, size_t per_caller) : limit_(limit), per_caller_(std::max<size_t>(1, per_caller)) {}
  void set_share(size_t share) {
    std::lock_guard lk(m_);
    share_ = std::max<size_t>(1, share);
  }
  // False when the queue is full (the job is not taken).
  bool push(Job& job) {
    {
      std::lock_guard lk(m_);
      if (jobs_.size() >= limit_) return false;
      size_t& mine = queued_[job.caller];
      if (mine >= per_caller_) return false;
      ++mine;
      jobs_.push_back(std::move(job));
      g_waiting.store(static_cast<unsigned>(jobs_.size()));
    }
    cv_.notify_one();
    return true;
  }
  // The oldest job whose caller is under its share; nothing once the queue
  // is closed. Every job taken is given back with done().
  std::optional<Job> pop() {
    std::unique_lock lk(m_);
    auto next = jobs_.end();
    cv_.wait(lk, [&] {
      if (closed_) return true;
      next = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) {
        auto it = running_.find(j.caller);
        return it == running_.end() || it->second < share_;
      });
      return next != jobs_.end();
    });
    if (closed_) return std::nullopt;
    Job j = std::move(*next);
    jobs_.erase(next);
    if (auto q = queued_.find(j.caller); q != queued_.end() && --q->second == 0) queued_.erase(q);
    ++running_[j.caller];
    g_waiting.store(static_cast<unsigned>(jobs_.size()));
    return j;
  }
  void done(const std::string& caller) {
    {
      std::lock_guard lk(m_);
      auto it = running_.find(caller);
      if (it != running_.end() && --it->second == 0) running_.erase(it);
    }
    cv_.notify_all();
  }
  // Workers stop taking jobs; those still waiting are closed unanswered.
  void close() {
    std::deque<Job> left;
    {
      std::lock_guard lk(m_);
      closed_ = true;
      left.swap(jobs_);
      queued_.clear();
      g_waiting.store(0);
    }
    cv_.notify_all();
    for (auto& j : left) close_connection(j.fd);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::map<std::string, size_t> running_;
  std::map<std::string, size_t> queued_;
  size_t limit_;
  size_t per_caller_;
  size_t share_ = 1;
  bool closed_ = false;
};

void work(JobQueue& queue, const Hooks& hooks) {
  while (auto job = queue.pop()) {
    const int fd = job->fd;
    std::function<void()> after;
    try {
      // The listener read with its own waits; the worker's only wait is the write.
      int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      set_timeout(fd, SO_SNDTIMEO, hooks.limits.write_timeout);
      Reply r = hooks.route(job->request);
      respond(fd, r);
      drain(fd);
      after = std::move(r.after);
    } catch (const std::exception& e) {
      ZLOG_WARN(kLog, "API request failed: {}", e.what());
    } catch (...) {
      ZLOG_WARN(kLog, "API request failed");
    }
    close_connection(fd);
    queue.done(job->caller);
    if (after) {
      try {
        after();
      } catch (...) {
        ZLOG_WARN(kLog, "API bookkeeping failed");
      }
    }
  }
}

// One connection the listener is reading, or answering itself.
struct Reading {
  int fd = -1;
  uint16_t port = 0;  // the listener's when the connection was accepted
  Clock::time_point accepted;
  Clock::time_point head_by;
  Clock::time_point done_by;
  Framer framer;
  bool head_checked = false;
  // A reply the listener writes itself, and then the short drain.
  std::string out;
  size_t sent = 0;
  bool writing = false;
  Clock::time_point write_by;
  bool draining = false;
  Clock::time_point drain_until;
  size_t drained = 0;
};

// The listener's side of the connections: reads them all without blocking,
// answers what needs no worker, queues the rest.
class Readers {
 public:
  Readers(const Hooks& hooks, JobQueue& queue) : hooks_(hooks), queue_(queue) {}
  ~Readers() {
    for (auto& c : conns_) close_connection(c.fd);
  }

  void accept_from(int sock, uint16_t port) {
    for (;;) {
      int fd = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      g_active.fetch_add(1);
      if (conns_.size() >= hooks_.limits.max_reading) evict_oldest();
      const auto now = Clock::now();
      Reading c;
      c.fd = fd;
      c.port = port;
      c.accepted = now;
      c.head_by = now + hooks_.limits.head_timeout;
      c.done_by = now + hooks_.limits.request_deadline;
      conns_.push_back(std::move(c));
    }
  }

  // The descriptors to wait on after `first` (the listening socket's place).
  void fill(std::vector<pollfd>& fds) const {
    for (const auto& c : conns_) fds.push_back({c.fd, static_cast<short>(c.writing ? POLLOUT : POLLIN), 0});
  }

  // The time until the next deadline, at most `cap`.
  milliseconds wait_at_most(milliseconds cap) const {
    const auto now = Clock::now();
    auto soonest = now + cap;
    for (const auto& c : conns_) soonest = std::min(soonest, deadline_of(c));
    return std::clamp(std::chrono::ceil<milliseconds>(soonest - now), milliseconds(0), cap);
  }

  // Serves the descriptors poll marked (fds[offset + i] is conns_[i]), then
  // drops the connections past their deadlines.
  void serve(const std::vector<pollfd>& fds, size_t offset) {
    const size_t n = std::min(conns_.size(), fds.size() - offset);
    std::vector<bool> gone(conns_.size(), false);
    for (size_t i = 0; i < n; ++i)
      if (fds[offset + i].revents != 0) gone[i] = !step(conns_[i]);
    const auto now = Clock::now();
    for (size_t i = 0; i < conns_.size(); ++i) {
      if (gone[i] || now < deadline_of(conns_[i])) continue;
      Reading& c = conns_[i];
      // A head was read: the client is told its body fell short. A client
      // that never finished its head gets nothing.
      if (!c.writing && !c.draining && c.framer.step() == Framer::Step::body) {
        gone[i] = !answer(c, error_reply(400, "The body is shorter than its Content-Length"));
        continue;
      }
      close_connection(c.fd);
      gone[i] = true;
    }
    size_t kept = 0;
    for (size_t i = 0; i < conns_.size(); ++i) {
      if (gone[i]) continue;
      if (kept != i) conns_[kept] = std::move(conns_[i]);
      ++kept;
    }
    conns_.resize(kept);
  }

  size_t size() const { return conns_.size(); }

 private:
  static Clock::time_point deadline_of(const Reading& c) {
    if (c.draining) return c.drain_until;
    if (c.writing) return c.write_by;
    return c.framer.step() == Framer::Step::head ? std::min(c.head_by, c.done_by) : c.done_by;
  }

  void evict_oldest() {
    // Those the listener is answering finish on their own.
    auto it = std::min_element(conns_.begin(), conns_.end(), [](const Reading& a, const Reading& b) {
      if (a.writing || a.draining) return false;
      if (b.writing || b.draining) return true;
      return a.accepted < b.accepted;
    });
    if (it == conns_.end() || it->writing || it->draining) return;
    close_connection(it->fd);
    conns_.erase(it);
  }

  // False once the connection is closed or handed over.
  bool step(Reading& c) {
    if (c.draining) return drain_some(c);
    if (c.writing) return write_some(c);
    char buf[kReadChunk];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 || (n == 0 && c.framer.closed() != Framer::Step::done)) {
      close_connection(c.fd);
      return false;
    }
    Framer::Step s = n > 0 ? c.framer.feed(std::string_view(buf, static_cast<size_t>(n))) : Framer::Step::done;
    if (s == Framer::Step::head) return true;
    if (s == Framer::Step::head_too_large) return answer(c, error_reply(413, "Headers too large"));
    if (!c.head_checked) {
      c.head_checked = true;
      Request& req = c.framer.request;
      const std::string* host = req.header("host");
      if (!host_allowed(host ? *host : std::string_view{}, c.port))
        return answer(c, error_reply(403, "Host not allowed"));
      if (req.header("origin")) return answer(c, error_reply(403, "Browser cross-origin requests are not allowed"));
      if (s == Framer::Step::bad_length) return answer(c, error_reply(400, "Invalid Content-Length"));
      if (c.framer.length() > kMaxBody) return answer(c, error_reply(413, "Body too large"));
    }
    if (s == Framer::Step::body) return true;
    c.framer.request.port = c.port;
    if (hooks_.at_once) {
      std::optional<Reply> now;
      try {
        now = hooks_.at_once(c.framer.request);
      } catch (...) {
        now.reset();
      }
      if (now) return answer(c, *now);
    }
    std::string caller = caller_of(c.framer.request);
    Job job{c.fd, std::move(c.framer.request), std::move(caller)};
    if (!queue_.push(job)) return answer(c, error_reply(503, "Busy: too many requests waiting, try again"));
    return false;
  }

  std::string caller_of(const Request& r) const {
    if (!hooks_.caller) return bearer_token(r.header("authorization")).value_or(std::string());
    try {
      return hooks_.caller(r);
    } catch (...) {
      return {};
    }
  }

  bool answer(Reading& c, const Reply& r) {
    c.out = reply_text(r);
    c.sent = 0;
    c.writing = true;
    c.write_by = Clock::now() + kWriteFor;
    return write_some(c);
  }

  bool write_some(Reading& c) {
    while (c.sent < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) {
        close_connection(c.fd);
        return false;
      }
      c.sent += static_cast<size_t>(n);
    }
    c.writing = false;
    char probe;
    if (::recv(c.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
      close_connection(c.fd);
      return false;
    }
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.drain_until = Clock::now() + kDrainFor;
    return drain_some(c);
  }

  bool drain_some(Reading& c) {
    char buf[kReadChunk];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && c.drained < kDrainBytes) return true;
      if (n <= 0 || (c.drained += static_cast<size_t>(n)) >= kDrainBytes) {
        close_connection(c.fd);
        return false;
      }
    }
  }

 private:
  const Hooks& hooks_;
  JobQueue& queue_;
  std::vector<Reading> conns_;
};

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

namespace {
// An inotify descriptor on the settings folder, or -1 when there is none to
// be had: the listener then looks at the settings on its intervals.
int watch_folder(const std::string& folder) {
  if (folder.empty()) return -1;
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(fd, folder.c_str(), kChanges) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Empties the descriptor; false once the watch has ended (the folder went).
bool drain_watch(int fd) {
  alignas(inotify_event) char buf[4096];
  bool alive = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return alive;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) alive = false;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}
}  // namespace

void listen(const Hooks& hooks, const std::atomic<bool>& stop) {
  const Limits& lim = hooks.limits;
  JobQueue queue(lim.queue, lim.caller_queue);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < std::max(1u, lim.workers); ++i) {
    try {
      workers.emplace_back([&queue, &hooks] {
        pthread_setname_np(pthread_self(), "api-worker");
        work(queue, hooks);
      });
    } catch (...) {
      break;  // fewer workers; none at all leaves the API off below
    }
  }
  queue.set_share(workers.size() / 2);
  int sock = -1;
  uint16_t bound = 0;
  auto close_socket = [&] {
    if (sock >= 0) ::close(sock);
    sock = -1;
    set_status({});
  };
  // With the folder watched, a settled listener (on, or off) sleeps until a
  // client or a change of the settings wakes it.
  int watch = watch_folder(hooks.settings_folder);
  constexpr milliseconds kSettled{3'600'000};
  {
    Readers readers(hooks, queue);
    auto next_look = Clock::now();
    std::vector<pollfd> fds;
    while (!stop.load() && !workers.empty()) {
      const milliseconds on_interval = watch >= 0 ? kSettled : lim.poll_interval;
      const milliseconds off_interval = watch >= 0 ? kSettled : lim.off_interval;
      if (Clock::now() >= next_look) {
        next_look = Clock::now() + on_interval;
        Settings s;
        try {
          s = hooks.settings();
        } catch (...) {
          s.enabled = false;
        }
        if (!(sock >= 0 && s.enabled && s.port == bound)) {
          close_socket();
          if (s.enabled) {
            std::string error;
            sock = bind_listener(s.port, error);
            if (sock < 0) {
              set_status({false, fmt::format("Port {} unavailable: {} (another Zerlap Orvan instance or the agent "
                                             "may already serve the API)",
                                             s.port, error)});
              next_look = Clock::now() + lim.off_interval;
            } else {
              bound = s.port;
              ZLOG_INFO(kLog, "local API listening on 127.0.0.1:{}", bound);
              set_status({true, std::nullopt});
            }
          } else {
            next_look = Clock::now() + off_interval;
          }
        }
      }
      // Waiting on the sockets rather than sleeping: a client is taken at
      // once, and the preferences are looked at when they change (or every
      // poll interval without the watch).
      fds.clear();
      fds.push_back({sock, POLLIN, 0});  // a negative descriptor is skipped
      fds.push_back({watch, POLLIN, 0});
      readers.fill(fds);
      auto until_look = std::chrono::ceil<milliseconds>(next_look - Clock::now());
      auto wait = readers.wait_at_most(std::clamp(until_look, milliseconds(0), std::max(off_interval, on_interval)));
      int r = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
      if (r < 0 && errno != EINTR) std::this_thread::sleep_for(milliseconds(10));
      readers.serve(fds, 2);
      if (r > 0 && sock >= 0 && (fds[0].revents & POLLIN)) readers.accept_from(sock, bound);
      if (r > 0 && watch >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (!drain_watch(watch)) {
          ::close(watch);
          watch = -1;
        }
        next_look = Clock::now();
      }
    }
    close_socket();
  }
  if (watch >= 0) ::close(watch);
  queue.close();
  for (auto& w : workers) w.join();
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

unsigned waiting_requests() { return g_waiting.load(); }

}  // namespace core::apiserver
