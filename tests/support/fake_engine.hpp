#pragma once
// A stand-in for a JSON daemon on a Unix socket: answers each request by its
// request line ("GET /path") from a fixed table, records the request lines,
// and serves connections, each on its own thread, until it is destroyed. A
// line missing from the table is answered 404 with a JSON message, as the
// Docker Engine does. A key ending in "*" answers every line that begins
// with the rest (the longest such key wins).
//
// load_case reads the route files the shell's fake engine serves
// (tests/fixtures/containers/CASE/routes.json, described in
// tests/ns/fake-docker.py), so both serve the same cases.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorq_test {

class FakeEngine {
 public:
  enum class Framing { length, chunked, close };

  struct Answer {
    int status = 200;
    std::string body;
    bool hang_up = false;  // close without a reply
    Framing framing = Framing::length;
    std::vector<std::pair<std::string, std::string>> headers{};
    bool never = false;       // hold the connection open without a word until the server stops
    size_t after = 0;         // answer only once this many requests have arrived in all
    int delay_ms = 0;         // for benchmarks only; tests wait on `after` instead
  };

  // The engine's multiplexed log stream: an 8-byte header (stream, three
  // zero bytes, big-endian length) before each payload.
  static std::string frames(std::initializer_list<std::pair<uint8_t, std::string>> parts) {
    std::string out;
    for (const auto& [stream, text] : parts) out += frame_header(stream, static_cast<uint32_t>(text.size())) + text;
    return out;
  }
  static std::string frame_header(uint8_t stream, uint32_t length) {
    return std::string{static_cast<char>(stream), 0, 0, 0, static_cast<char>(length >> 24),
                       static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length)};
  }

  // The routes of a fixture case folder (routes.json beside its files).
  static std::map<std::string, Answer> load_case(const std::filesystem::path& dir);

  FakeEngine(std::filesystem::path socket, std::map<std::string, Answer> routes)
      : path_(std::move(socket)), routes_(std::move(routes)) {
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // A longer path would be cut short: another socket than the one asked for.
    listening_ = lfd_ >= 0 && path_.native().size() < sizeof addr.sun_path &&
                 ::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(lfd_, 128) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeEngine() {
    {
      std::lock_guard l(mu_);
      stop_ = true;
    }
    arrived_.notify_all();
    thread_.join();
    for (auto& t : workers_) t.join();
    if (lfd_ >= 0) ::close(lfd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  bool listening() const { return listening_; }
  const std::filesystem::path& path() const { return path_; }
  // In the order they arrived.
  std::vector<std::string> requests() {
    std::lock_guard l(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping()) {
      pollfd p{lfd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] {
        answer(fd);
        ::close(fd);
      });
    }
  }

  bool stopping() {
    std::lock_guard l(mu_);
    return stop_;
  }

  const Answer* route(const std::string& line) const {
    if (auto it = routes_.find(line); it != routes_.end()) return &it->second;
    const Answer* best = nullptr;
    size_t best_len = 0;
    for (const auto& [key, a] : routes_)
      if (!key.empty() && key.back() == '*' && line.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0 &&
          key.size() > best_len) {
        best = &a;
        best_len = key.size();
      }
    return best;
  }

  void answer(int fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 5000) <= 0) return;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    std::string line = head.substr(0, head.find("\r\n"));
    line = line.substr(0, line.rfind(' '));  // drop " HTTP/1.1"
    {
      std::lock_guard l(mu_);
      requests_.push_back(line);
    }
    arrived_.notify_all();
    const Answer* found = route(line);
    const Answer missing{404, R"({"message":"page not found"})"};
    const Answer& a = found ? *found : missing;
    if (a.hang_up) return;
    {
      std::unique_lock l(mu_);
      if (a.never) arrived_.wait(l, [&] { return stop_; });
      if (a.after) arrived_.wait(l, [&] { return stop_ || requests_.size() >= a.after; });
      if (a.delay_ms) arrived_.wait_for(l, std::chrono::milliseconds(a.delay_ms), [&] { return stop_; });
      if (stop_ && (a.never || a.after)) return;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\n";
    for (const auto& [k, v] : a.headers) reply += k + ": " + v + "\r\n";
    switch (a.framing) {
      case Framing::length:
        reply += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
        break;
      case Framing::close:
        reply += "Connection: close\r\n\r\n" + a.body;
        break;
      case Framing::chunked: {
        reply += "Transfer-Encoding: chunked\r\n\r\n";
        // Uneven pieces, so a reader cannot lean on chunk boundaries.
        for (size_t i = 0, n = 1; i < a.body.size(); i += n, n = n * 3 + 1) {
          n = std::min(n, a.body.size() - i);
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", n);
          reply += size + a.body.substr(i, n) + "\r\n";
        }
        reply += "0\r\n\r\n";
        break;
      }
    }
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::filesystem::path path_;
  std::map<std::string, Answer> routes_;
  int lfd_ = -1;
  bool listening_ = false;
  bool stop_ = false;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;  // touched by the serving thread only, until it has been joined
  std::thread thread_;
};

}  // namespace zorq_test
