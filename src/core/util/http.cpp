#include "core/util/http.hpp"

#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "core/json.hpp"
#include "core/net/http.hpp"
#include "core/util/redact.hpp"

namespace core::util {
namespace {

constexpr size_t kMaxBody = 256u * 1024 * 1024;
// sun_path, less the terminating NUL.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

// Where to connect, and the socket's name in messages.
struct Socket {
  std::string path;
  std::string name;
};

AppError exchange_error(const Socket& socket, std::string_view what) {
  return AppError::make(ErrorCode::Internal, fmt::format("{}: {}", socket.name, what));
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

AppError cannot_connect(const Socket& socket, std::string_view why) {
  return AppError::make(ErrorCode::NotAvailable, fmt::format("Cannot connect to {}: {}", socket.name, why));
}

AppResult<HttpReply> exchange(const Socket& socket, std::string_view method,
                              std::string_view request_path, const std::string* body,
                              std::chrono::milliseconds timeout) {
  if (!sendable_method(method))
    return AppError::invalid(fmt::format("Invalid HTTP method: {}", method.substr(0, 80)));
  if (!sendable_path(request_path))
    return AppError::invalid(fmt::format("Invalid request path: {}", request_path.substr(0, 80)));
  // No socket file: the connect would fail the same way. Said here, the
  // HTTP client and the TLS libraries it brings (megabytes of a background
  // process's memory) are not loaded just to learn that no daemon runs.
  if (struct stat st {}; ::stat(socket.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return cannot_connect(socket, std::strerror(errno));
  // A socket address holds so much of a path; a client that cut it would
  // reach whatever socket the shortened path names.
  if (socket.path.size() > kMaxSocketPath) {
    const std::string why = fmt::format("its path is {} bytes long, more than the {} a Unix socket address holds",
                                        socket.path.size(), kMaxSocketPath);
    AppError e = cannot_connect(socket, why);
    e.detail = socket.path;
    return e;
  }

  net::Request req;
  req.method = std::string(method);
  req.url = fmt::format("http://localhost{}", request_path);
  req.unix_socket = socket.path;
  req.headers = {"Accept: application/json", "Connection: close"};
  if (body) {
    req.headers.push_back("Content-Type: application/json");
    req.body = *body;
  }
  req.timeout = timeout;
  req.max_body = kMaxBody;
  net::Reply r = net::perform(req);
  switch (r.failure) {
    case net::Failure::None: return HttpReply{static_cast<int>(r.status), std::move(r.body)};
    case net::Failure::Connect: {
      std::string why = r.os_errno ? std::strerror(r.os_errno) : r.error;
      if (r.os_errno == EACCES || r.os_errno == EPERM)
        return AppError::make(ErrorCode::PermissionDenied,
                              fmt::format("No permission to use {}: {}", socket.name, why));
      return cannot_connect(socket, why);
    }
    case net::Failure::Timeout:
      return AppError::make(ErrorCode::Timeout, fmt::format("{} did not answer in time", socket.name));
    case net::Failure::NoReply: return exchange_error(socket, "connection closed without a reply");
    case net::Failure::Unavailable: return AppError::make(ErrorCode::MissingDependency, r.error);
    default: return exchange_error(socket, r.error);
  }
}

}  // namespace

AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path,
                                  std::chrono::milliseconds timeout) {
  return exchange({socket_path, socket_path}, method, request_path, nullptr, timeout);
}

AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path, const json& body,
                                  std::chrono::milliseconds timeout) {
  std::string text = json_io::dump_compact(body);
  return exchange({socket_path, socket_path}, method, request_path, &text, timeout);
}

AppResult<HttpReply> unix_request(const Host& host, std::string_view socket, std::string_view method,
                                  std::string_view request_path, std::chrono::milliseconds timeout) {
  return exchange({host.path(socket).string(), std::string(socket)}, method, request_path, nullptr, timeout);
}

namespace {

AppResult<json> get_json(const Socket& socket, std::string_view request_path, std::chrono::milliseconds timeout) {
  auto r = exchange(socket, "GET", request_path, nullptr, timeout);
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
    e.detail = fmt::format("GET {} on {} answered with a body that is not JSON", request_path, socket.name);
    return e;
  }
  return std::move(parsed).value();
}

}  // namespace

AppResult<json> unix_get_json(const std::string& socket_path, std::string_view request_path,
                              std::chrono::milliseconds timeout) {
  return get_json({socket_path, socket_path}, request_path, timeout);
}

AppResult<json> unix_get_json(const Host& host, std::string_view socket, std::string_view request_path,
                              std::chrono::milliseconds timeout) {
  return get_json({host.path(socket).string(), std::string(socket)}, request_path, timeout);
}

}  // namespace core::util
