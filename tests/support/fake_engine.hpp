#pragma once
// A stand-in for a JSON daemon on a Unix socket: answers each request by its
// request line ("GET /path") from a fixed table, records the request lines,
// and serves connections until it is destroyed. A line missing from the
// table is answered 404 with a JSON message, as the Docker Engine does.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorq_test {

class FakeEngine {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool hang_up = false;  // close without a reply
  };

  FakeEngine(std::filesystem::path socket, std::map<std::string, Answer> routes)
      : path_(std::move(socket)), routes_(std::move(routes)) {
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    listening_ = lfd_ >= 0 && ::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(lfd_, 8) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeEngine() {
    stop_ = true;
    thread_.join();
    if (lfd_ >= 0) ::close(lfd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  bool listening() const { return listening_; }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> requests() {
    std::lock_guard l(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{lfd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      answer(fd);
      ::close(fd);
    }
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
    auto it = routes_.find(line);
    Answer a = it != routes_.end() ? it->second : Answer{404, R"({"message":"page not found"})"};
    if (a.hang_up) return;
    std::string reply = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: application/json\r\n" +
                        "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  std::filesystem::path path_;
  std::map<std::string, Answer> routes_;
  int lfd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace zorq_test
