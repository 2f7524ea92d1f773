#pragma once
// The program's one HTTP client, on libcurl. libcurl and the TLS and other
// libraries it brings are loaded on the first request, never at start: a
// --query that sends nothing maps none of them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::net {

// The package that holds the library, for "missing_dependency" answers.
inline constexpr std::string_view kLibraryPackage = "libcurl4";

struct Request {
  std::string method = "GET";
  // http:// or https:// only (others are refused). With `unix_socket` set the
  // host part is only the Host header: the connection goes to the socket.
  std::string url;
  std::string unix_socket;
  // "Name: value" lines; "Name:" with nothing after removes one libcurl adds.
  std::vector<std::string> headers;
  // Sent as it is, with its Content-Length; nullopt sends no body.
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30'000};
  // A reply body beyond this fails the transfer (Failure::TooLarge).
  size_t max_body = 64u * 1024 * 1024;
  // false: the body is counted, not kept (a speed test).
  bool keep_body = true;
  // 0: a redirect is returned as it is, not followed.
  long max_redirects = 0;
  // Set from another thread to end the transfer (Failure::Cancelled).
  const std::atomic<bool>* cancel = nullptr;
};

enum class Failure {
  None,
  Unavailable,  // libcurl could not be loaded
  Refused,      // a scheme other than http or https, or an unusable request
  Connect,      // nothing answered at the address or socket
  NoReply,      // the peer closed the connection without a reply
  Timeout,
  TooLarge,
  Cancelled,
  Other,
};

struct Reply {
  Failure failure = Failure::None;
  std::string error;  // libcurl's text for the failure; never holds the URL's user part
  int os_errno = 0;   // of the failed connect, when there is one
  long status = 0;    // 0 when no reply came
  std::vector<std::pair<std::string, std::string>> headers;  // of the final reply
  std::string body;
  // Figures of the transfer, also after a time-out.
  double seconds = 0;
  uint64_t bytes_down = 0, bytes_up = 0;
  double down_bytes_per_s = 0, up_bytes_per_s = 0;

  bool ok() const { return failure == Failure::None; }
  // The first header of that name, without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Whether libcurl can be loaded (it is loaded by this if not yet).
bool available();

// One transfer in the calling thread. TLS peers are verified; nothing is
// logged. Never throws.
Reply perform(const Request& request);

}  // namespace core::net
