/*
 * Turns the bytes of a connection into a Request and decodes its parts. Framer::feed gathers the
 * head up to the blank line, has parse_head split it and parse_length read the declared size, then
 * collects the body until that size is reached. The remaining functions work on the pieces:
 * args_param returns its value still encoded, so url_decode has to run before parse_args.
 */
#include "core/apiserver/request.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_lines.hpp"
#include "core/util/text.hpp"

namespace core::apiserver {

using core::util::repair_utf8;
using core::util::split_lines;
using core::util::split_words;
using core::util::trim_view;

// parse_head stores names in lower case, so the name asked for must be lower case too.
const std::string* Request::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

Framer::Step Framer::feed(std::string_view bytes) {
  if (step_ == Step::body) {
    request.body.append(bytes);
    if (request.body.size() >= length_) step_ = Step::done;
    return step_;
  }
  // Done and the error steps are final: further bytes are ignored.
  if (step_ != Step::head) return step_;
  head_.append(bytes);
  // The blank line may straddle the previous read.
  size_t at = head_.find("\r\n\r\n", scanned_ < 3 ? 0 : scanned_ - 3);
  if (at == std::string::npos) {
    // With 100 bytes held, the next search starts at 97, so a blank line of which three bytes had
    // arrived is still found without rescanning the rest.
    scanned_ = head_.size();
    // No blank line within the first kMaxHead bytes: whenever it comes, the
    // head is over the limit.
    if (head_.size() >= kMaxHead) step_ = Step::head_too_large;
    return step_;
  }
  // The limit covers the blank line's four bytes. Body bytes from the same read do not count, so
  // the position is tested rather than the buffer size.
  if (at + 4 > kMaxHead) return step_ = Step::head_too_large;
  request = parse_head(std::string_view(head_).substr(0, at));
  const std::string* len = request.header("content-length");
  // No content-length means an empty body; one that cannot be parsed ends in bad_length.
  std::optional<uint64_t> declared = len ? parse_length(*len) : 0;
  if (!declared) return step_ = Step::bad_length;
  length_ = *declared;
  request.body = head_.substr(at + 4);
  head_.clear();
  head_.shrink_to_fit();
  step_ = request.body.size() >= length_ ? Step::done : Step::body;
  return step_;
}

Framer::Step Framer::closed() {
  if (step_ == Step::body) step_ = Step::done;
  return step_;
}

Request parse_head(std::string_view raw) {
  Request r;
  const std::string head = repair_utf8(raw);
  auto lines = split_lines(head);
  if (lines.empty()) return r;
  auto words = split_words(lines[0]);
  if (!words.empty()) r.method = std::string(words[0]);
  std::string_view target = words.size() > 1 ? words[1] : std::string_view{};
  size_t q = target.find('?');
  // Without a '?' q is npos and substr takes the whole target. "/v1/x?a=1" splits into "/v1/x" and
  // "a=1".
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Lines are views into head, so the parts are copied out. A repeated name keeps its last
    // value.
    r.headers[core::util::lower_ascii(trim_view(line.substr(0, colon)))] = std::string(trim_view(line.substr(colon + 1)));
  }
  return r;
}

std::optional<uint64_t> parse_length(std::string_view v) {
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since n would wrap silently. For 18446744073709551615 the last
    // step has n = 1844674407370955161 and d = 5, which just fits; a final 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool host_allowed(std::string_view host, uint16_t port) {
  // The match is exact: a host without the port or in other letter case is refused.
  return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // "%41" becomes "A", while an incomplete "%4" stays as written. The repair comes last because
  // decoded escapes can form invalid UTF-8.
  return repair_utf8(std::move(out));
}

std::optional<std::string> args_param(std::string_view query) {
  constexpr std::string_view kArgs = "args=";
  size_t start = 0;
  while (true) {
    size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // The first match wins, and "xargs=1" is none. "args=" yields an empty string, unlike an
    // absent parameter.
    if (part.starts_with(kArgs)) return std::string(part.substr(kArgs.size()));
    if (amp == std::string_view::npos) return std::nullopt;
    start = amp + 1;
  }
}

AppResult<json> parse_args(const std::optional<std::string>& text) {
  // Absent text becomes JSON null; empty text still goes to the parser.
  if (!text) return json();
  auto r = core::json_io::parse(*text);
  if (r) return std::move(r).value();
  // The argument reader's own wording of the syntax problem.
  return core::json_io::parse_arguments(*text);
}

std::optional<std::string> bearer_token(const std::string* authorization) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (!authorization || !std::string_view(*authorization).starts_with(kPrefix)) return std::nullopt;
  // "Bearer " with nothing after it gives an empty token, not nullopt.
  return std::string(trim_view(std::string_view(*authorization).substr(kPrefix.size())));
}

}  // namespace core::apiserver
