#include "core/util/http.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/unix_socket.hpp"

namespace core::util {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHeader = 64 * 1024;
constexpr size_t kMaxBody = 256u * 1024 * 1024;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

AppError exchange_error(const std::string& socket_path, std::string_view what) {
  return AppError::make(ErrorCode::Internal, fmt::format("{}: {}", socket_path, what));
}

AppError timeout_error(const std::string& socket_path) {
  return AppError::make(ErrorCode::Timeout, fmt::format("{} did not answer in time", socket_path));
}

// Waits until fd is ready for events or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;  // let the read or write report it
  }
}

// Request paths go on the request line as they are: no blank, control
// character or anything else that could end the line or start a header.
bool sendable_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool sendable_method(std::string_view method) {
  if (method.empty() || method.size() > 16) return false;
  for (char c : method)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Decodes a chunked body as bytes arrive; linear in the body.
struct Dechunker {
  size_t pos = 0;  // start of the next chunk-size line in the raw buffer
  std::string out;
  bool done = false;
  bool bad = false;

  void feed(const std::string& raw) {
    while (!done && !bad) {
      size_t eol = raw.find("\r\n", pos);
      if (eol == std::string::npos) return;
      std::string_view line(raw.data() + pos, eol - pos);
      if (auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
      line = trim_view(line);
      if (line.empty() || line.size() > 15) {
        bad = true;
        return;
      }
      size_t size = 0;
      for (char c : line) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) {
          bad = true;
          return;
        }
        size = size * 16 + static_cast<size_t>(d);
      }
      if (size == 0) {
        // Trailers, if any, end with an empty line; the body is complete
        // either way.
        done = true;
        return;
      }
      if (size > kMaxBody || out.size() + size > kMaxBody) {
        bad = true;
        return;
      }
      size_t data = eol + 2;
      if (raw.size() < data + size + 2) return;
      if (raw.compare(data + size, 2, "\r\n") != 0) {
        bad = true;
        return;
      }
      out.append(raw, data, size);
      pos = data + size + 2;
    }
  }
};

AppResult<HttpReply> exchange(const std::string& socket_path, std::string_view method,
                              std::string_view request_path, const std::string* body,
                              std::chrono::milliseconds timeout) {
  if (!sendable_method(method))
    return AppError::invalid(fmt::format("Invalid HTTP method: {}", method.substr(0, 80)));
  if (!sendable_path(request_path))
    return AppError::invalid(fmt::format("Invalid request path: {}", request_path.substr(0, 80)));
  auto deadline = Clock::now() + timeout;

  int err = 0;
  Fd sock{unix_connect(socket_path, err)};
  if (sock.fd < 0) {
    std::string why = std::strerror(err);
    if (err == EACCES || err == EPERM)
      return AppError::make(ErrorCode::PermissionDenied,
                            fmt::format("No permission to use {}: {}", socket_path, why));
    return AppError::make(ErrorCode::NotAvailable,
                          fmt::format("Cannot connect to {}: {}", socket_path, why));
  }

  std::string req = fmt::format(
      "{} {} HTTP/1.1\r\nHost: localhost\r\nUser-Agent: zerlap-orvan/" ZORQ_VERSION
      "\r\nAccept: application/json\r\nConnection: close\r\n",
      method, request_path);
  if (body) {
    req += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n", body->size());
    req += *body;
  } else if (method == "GET" || method == "HEAD") {
    req += "\r\n";
  } else {
    req += "Content-Length: 0\r\n\r\n";
  }

  for (size_t sent = 0; sent < req.size();) {
    if (!wait_ready(sock.fd, POLLOUT, deadline)) return timeout_error(socket_path);
    ssize_t n = ::send(sock.fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return exchange_error(socket_path, fmt::format("sending the request failed: {}",
                                                     std::strerror(errno)));
    }
    sent += static_cast<size_t>(n);
  }

  std::string raw;
  HttpReply reply;
  bool have_header = false;
  size_t body_start = 0;
  enum class Framing { Length, Chunked, Close, None } framing = Framing::Close;
  size_t length = 0;
  Dechunker chunks;
  bool eof = false;
  char buf[65536];

  for (;;) {
    if (!have_header) {
      size_t end = raw.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (raw.size() > kMaxHeader) return exchange_error(socket_path, "reply header too large");
      } else {
        std::string_view head(raw.data(), end);
        size_t eol = head.find("\r\n");
        std::string_view status_line = head.substr(0, eol);
        // "HTTP/1.x NNN reason"
        if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." ||
            status_line[8] != ' ' || !std::isdigit(static_cast<unsigned char>(status_line[9])) ||
            !std::isdigit(static_cast<unsigned char>(status_line[10])) ||
            !std::isdigit(static_cast<unsigned char>(status_line[11])) ||
            (status_line.size() > 12 && status_line[12] != ' '))
          return exchange_error(socket_path, "not an HTTP reply");
        reply.status = (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 +
                       (status_line[11] - '0');
        if (reply.status >= 100 && reply.status < 200) {
          // An interim reply: drop it and wait for the real one.
          raw.erase(0, end + 4);
          continue;
        }
        bool chunked = false;
        std::optional<size_t> content_length;
        size_t p = eol == std::string_view::npos ? head.size() : eol + 2;
        while (p < head.size()) {
          size_t e = head.find("\r\n", p);
          if (e == std::string_view::npos) e = head.size();
          std::string_view line = head.substr(p, e - p);
          p = e + 2;
          size_t colon = line.find(':');
          if (colon == std::string_view::npos) continue;
          std::string_view name = trim_view(line.substr(0, colon));
          std::string_view value = trim_view(line.substr(colon + 1));
          if (iequals(name, "transfer-encoding")) {
            chunked = value.size() >= 7 && iequals(value.substr(value.size() - 7), "chunked");
          } else if (iequals(name, "content-length")) {
            size_t v = 0;
            if (value.empty() || value.size() > 12) return exchange_error(socket_path, "bad Content-Length");
            for (char c : value) {
              if (c < '0' || c > '9') return exchange_error(socket_path, "bad Content-Length");
              v = v * 10 + static_cast<size_t>(c - '0');
            }
            if (content_length && *content_length != v)
              return exchange_error(socket_path, "conflicting Content-Length");
            content_length = v;
          }
        }
        have_header = true;
        body_start = end + 4;
        if (reply.status == 204 || reply.status == 304 || method == "HEAD") {
          framing = Framing::None;
        } else if (chunked) {
          framing = Framing::Chunked;
          chunks.pos = body_start;
        } else if (content_length) {
          if (*content_length > kMaxBody) return exchange_error(socket_path, "reply too large");
          framing = Framing::Length;
          length = *content_length;
        }
      }
    }
    if (have_header) {
      if (framing == Framing::None) break;
      if (framing == Framing::Length && raw.size() - body_start >= length) {
        reply.body = raw.substr(body_start, length);
        break;
      }
      if (framing == Framing::Chunked) {
        chunks.feed(raw);
        if (chunks.bad) return exchange_error(socket_path, "malformed chunked reply");
        if (chunks.done) {
          reply.body = std::move(chunks.out);
          break;
        }
      }
      if (raw.size() - body_start > kMaxBody) return exchange_error(socket_path, "reply too large");
    }
    if (eof) {
      if (have_header && framing == Framing::Close) {
        reply.body = raw.substr(body_start);
        break;
      }
      return exchange_error(socket_path, have_header ? "reply cut short" : "connection closed without a reply");
    }
    if (!wait_ready(sock.fd, POLLIN, deadline)) return timeout_error(socket_path);
    ssize_t n = ::recv(sock.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == ECONNRESET && have_header && framing == Framing::Close) {
        eof = true;
        continue;
      }
      return exchange_error(socket_path,
                            fmt::format("reading the reply failed: {}", std::strerror(errno)));
    }
    if (n == 0)
      eof = true;
    else
      raw.append(buf, static_cast<size_t>(n));
  }
  return reply;
}

}  // namespace

AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path,
                                  std::chrono::milliseconds timeout) {
  return exchange(socket_path, method, request_path, nullptr, timeout);
}

AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path, const json& body,
                                  std::chrono::milliseconds timeout) {
  std::string text = json_io::dump_compact(body);
  return exchange(socket_path, method, request_path, &text, timeout);
}

AppResult<json> unix_get_json(const std::string& socket_path, std::string_view request_path,
                              std::chrono::milliseconds timeout) {
  auto r = unix_request(socket_path, "GET", request_path, timeout);
  if (!r) return std::move(r).error();
  const HttpReply& reply = r.value();
  auto failed = [&] {
    return AppError::make(ErrorCode::CommandFailed,
                          fmt::format("GET {} failed with HTTP status {}", request_path, reply.status));
  };
  if (reply.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (reply.status >= 400) return failed();
    return json();
  }
  auto parsed = json_io::parse(reply.body);
  if (reply.status >= 400) {
    // snapd answers errors in its own envelope; its callers read it.
    if (parsed && parsed->is_object() && parsed->contains("status-code"))
      return std::move(parsed).value();
    AppError e = failed();
    if (parsed && parsed->is_object()) {
      auto m = parsed->find("message");
      if (m != parsed->end() && m->is_string()) e.detail = redact(m->get<std::string>()).substr(0, 500);
    }
    return e;
  }
  if (!parsed) {
    // The parser quotes what it read last: that is the daemon's text.
    AppError e = std::move(parsed).error();
    e.message = redact(e.message);
    e.detail = fmt::format("GET {} on {} answered with a body that is not JSON", request_path,
                           socket_path);
    return e;
  }
  return std::move(parsed).value();
}

}  // namespace core::util
