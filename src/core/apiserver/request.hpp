#pragma once
// Reading one request of the local API: the head, its headers, the declared
// body length and the pieces of the target. Pure functions over bytes, so the
// framing can be fuzzed without a socket.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::apiserver {

// Limits of one request.
inline constexpr size_t kReadChunk = 4096;
inline constexpr size_t kMaxHead = 16384;
inline constexpr uint64_t kMaxBody = 65536;

struct Request {
  std::string method;
  std::string path;   // undecoded, before the first '?'
  std::string query;  // undecoded, after the first '?'
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  uint16_t port = 0;  // the listener's port when the connection was accepted

  // The header's value, or nothing.
  const std::string* header(std::string_view name) const;
};

// Frames one request from the bytes as they arrive, however the network cut
// them: the head (at most kMaxHead bytes, blank line included), then as much
// body as Content-Length declares. Bytes after the declared body are kept in
// the body.
class Framer {
 public:
  enum class Step {
    head,             // the head is still arriving
    head_too_large,   // the head is (or will be) larger than kMaxHead
    bad_length,       // the head is in `request`; its Content-Length is not a number
    body,             // the head is in `request`; the body is still arriving
    done,             // head and body are in `request`
  };
  Step feed(std::string_view bytes);
  // The client closed its side: a request with its head keeps the body it
  // sent; one without is dropped.
  Step closed();
  Step step() const { return step_; }
  // Filled once the head is whole (method, path, query, headers, body).
  Request request;
  // The declared body length, once the head is whole.
  uint64_t length() const { return length_; }

 private:
  Step step_ = Step::head;
  std::string head_;
  size_t scanned_ = 0;  // where the search for the blank line goes on
  uint64_t length_ = 0;
};

// The head (the bytes before the blank line) as method, target and headers:
// decoded as UTF-8 with invalid sequences replaced, split at "\n" with one
// "\r" dropped before each line end; the request line's first two words;
// every later line holding ':' is a header (name trimmed and lower-cased,
// value trimmed; a later one replaces an earlier one). The target is split
// into path and query; the body and port are left empty.
Request parse_head(std::string_view head);

// Content-Length: digits only. Anything else ('+', a sign, blanks inside,
// nothing at all) or a value past 64 bits is nothing: a length a proxy in
// front could read otherwise is refused, never guessed.
std::optional<uint64_t> parse_length(std::string_view value);

// The Host header must name this listener exactly.
bool host_allowed(std::string_view host, uint16_t port);

// '+' is a space, "%XY" the byte it names (either case), a lone '%' stays;
// the result is read as UTF-8 with invalid sequences replaced.
std::string url_decode(std::string_view text);
// The text after "args=" of the first '&'-separated part beginning so.
std::optional<std::string> args_param(std::string_view query);
// The parsed text; null when there is none or it is blank; invalid_input
// naming the problem when it is not one JSON value.
AppResult<json> parse_args(const std::optional<std::string>& text);
// The text after "Bearer " (case-sensitive), trimmed; nothing otherwise.
std::optional<std::string> bearer_token(const std::string* authorization);

}  // namespace core::apiserver
