// libFuzzer target for the local API's request framing: the framer (however
// the bytes are cut, the same outcome), the head parser, Content-Length, the
// target's pieces, URL decoding and the bearer key.
// Build with fuzz/build.sh; run as build-fuzz/api_request [corpus folder].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/apiserver/request.hpp"
#include "core/util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace core::apiserver;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Framer whole;
  whole.feed(in);
  // Pieces of a size the first byte picks.
  Framer cut;
  const size_t piece = size ? 1 + data[0] % 64 : 1;
  for (size_t at = 0; at < in.size(); at += piece) cut.feed(in.substr(at, piece));
  if (cut.step() != whole.step()) std::abort();
  const bool framed = whole.step() == Framer::Step::body || whole.step() == Framer::Step::done;
  Request r = framed ? whole.request : parse_head(in);
  if (!core::util::is_valid_utf8(r.method) || !core::util::is_valid_utf8(r.path)) std::abort();
  for (const auto& [k, v] : r.headers) {
    if (!core::util::is_valid_utf8(k) || !core::util::is_valid_utf8(v)) std::abort();
    for (char c : k)
      if (c >= 'A' && c <= 'Z') std::abort();
  }
  if (const std::string* len = r.header("content-length")) (void)parse_length(*len);
  (void)parse_length(in);
  std::string decoded = url_decode(in);
  if (!core::util::is_valid_utf8(decoded) || decoded.size() > in.size() * 3) std::abort();
  if (auto a = args_param(r.query)) {
    if (a->size() > r.query.size()) std::abort();
    (void)parse_args(url_decode(*a));
  }
  if (auto t = bearer_token(r.header("authorization"))) {
    if (t->size() + 7 > r.header("authorization")->size()) std::abort();
  }
  std::string raw(in);
  (void)bearer_token(&raw);
  (void)host_allowed(in, 47821);
  return 0;
}
