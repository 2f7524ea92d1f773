#pragma once
// HTTP/1.1 over a local Unix-domain socket, for the daemons that speak JSON
// there (Docker, snapd), through the program's HTTP client.
#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core {
struct Host;
}

namespace core::util {

inline constexpr std::chrono::milliseconds kUnixHttpTimeout{30'000};

struct HttpReply {
  int status = 0;
  std::string body;  // de-chunked, exactly as sent
};

// One request; the status is returned, not judged. Fails with not_available
// when nothing listens at the socket or its path is too long for a socket
// address (never another socket whose path begins the same), permission_denied
// when it may not be opened, timeout when the exchange takes longer than the
// time-out, and invalid_input for a method or request path that cannot be sent
// as is.
AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path,
                                  std::chrono::milliseconds timeout = kUnixHttpTimeout);
// The same with a JSON request body.
AppResult<HttpReply> unix_request(const std::string& socket_path, std::string_view method,
                                  std::string_view request_path, const json& body,
                                  std::chrono::milliseconds timeout = kUnixHttpTimeout);

// GET and parse: an empty body is null. A status of 400 or more is an error,
// except when the body is a JSON object with a "status-code" member (snapd's
// reply envelope), which is returned as it is. A body that is not JSON is an
// error.
AppResult<json> unix_get_json(const std::string& socket_path, std::string_view request_path,
                              std::chrono::milliseconds timeout = kUnixHttpTimeout);

// The same with the socket at a system path ("/run/snapd.socket") of `host`:
// reached under its root, and named in errors as the machine names it.
AppResult<HttpReply> unix_request(const Host& host, std::string_view socket, std::string_view method,
                                  std::string_view request_path,
                                  std::chrono::milliseconds timeout = kUnixHttpTimeout);
AppResult<json> unix_get_json(const Host& host, std::string_view socket, std::string_view request_path,
                              std::chrono::milliseconds timeout = kUnixHttpTimeout);

}  // namespace core::util
