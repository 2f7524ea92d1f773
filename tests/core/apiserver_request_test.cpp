// Request framing of the local API: the framer over every way the network
// can cut a request, the head parser and the small readers of lengths,
// targets, arguments and the bearer key, on table cases (the deliberate rules
// among them) and on random bytes.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/request.hpp"
#include "core/util/text.hpp"

namespace {
using namespace core::apiserver;

TEST(ApiRequest, HeadParsing) {
  auto r = parse_head(
      "GET /v1/query/x?args=%7B%7D&y=1 HTTP/1.1\r\n"
      "Host: 127.0.0.1:47821\r\n"
      "  X-Thing :  a: b  \r\n"
      "no colon line\r\n"
      "AUTHORIZATION: Bearer one\r\n"
      "authorization: Bearer two");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/v1/query/x");
  EXPECT_EQ(r.query, "args=%7B%7D&y=1");
  EXPECT_EQ(*r.header("host"), "127.0.0.1:47821");
  EXPECT_EQ(*r.header("x-thing"), "a: b");  // split at the first colon, both sides trimmed
  EXPECT_EQ(*r.header("authorization"), "Bearer two");  // the later one wins
  EXPECT_EQ(r.headers.size(), 3u);

  // Method keeps its case; missing words are empty; bare "\n" lines work too.
  auto odd = parse_head("post\nHost:x");
  EXPECT_EQ(odd.method, "post");
  EXPECT_EQ(odd.path, "");
  EXPECT_EQ(*odd.header("host"), "x");
  // Unicode white space separates the request line's words; invalid bytes
  // become U+FFFD rather than failing.
  auto uni = parse_head("GET\u3000/a\xff HTTP/1.1");
  EXPECT_EQ(uni.path, "/a\uFFFD");
  // No percent-decoding of the target here.
  EXPECT_EQ(parse_head("GET /v1/query/hardware%2Ecpu HTTP/1.1").path, "/v1/query/hardware%2Ecpu");
}


// Feeds the parts one after the other; the step after the last.
Framer::Step frame(Framer& f, std::initializer_list<std::string_view> parts) {
  Framer::Step s = f.step();
  for (auto p : parts) s = f.feed(p);
  return s;
}

constexpr std::string_view kBareHead = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Pad: \r\n\r\n";

// A head of exactly `size` bytes, blank line included.
std::string head_of(size_t size) {
  std::string h(kBareHead);
  h.insert(h.size() - 4, std::string(size - h.size(), 'p'));
  return h;
}

TEST(ApiFramer, HeadOverTheLimitInEverySplitOfTwo) {
  const std::string big = head_of(17000);
  for (size_t cut = 0; cut <= big.size(); ++cut) {
    Framer f;
    auto s = frame(f, {std::string_view(big).substr(0, cut), std::string_view(big).substr(cut)});
    ASSERT_EQ(s, Framer::Step::head_too_large) << "cut at " << cut;
  }
  // The largest head allowed, blank line included, in every split around
  // the blank line, and one byte more.
  const std::string largest = head_of(kMaxHead);
  const std::string over = head_of(kMaxHead + 1);
  for (size_t cut = kMaxHead - 8; cut <= kMaxHead; ++cut) {
    Framer ok, no;
    EXPECT_EQ(frame(ok, {std::string_view(largest).substr(0, cut), std::string_view(largest).substr(cut)}),
              Framer::Step::done)
        << cut;
    EXPECT_EQ(ok.request.header("x-pad")->size(), kMaxHead - kBareHead.size());
    EXPECT_EQ(frame(no, {std::string_view(over).substr(0, cut), std::string_view(over).substr(cut)}),
              Framer::Step::head_too_large)
        << cut;
  }
}

TEST(ApiFramer, BlankLineAndBodyAcrossReads) {
  const std::string req = "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  // Byte by byte: the blank line is found across four reads.
  Framer bytes;
  Framer::Step s = Framer::Step::head;
  for (char c : req) s = bytes.feed(std::string_view(&c, 1));
  EXPECT_EQ(s, Framer::Step::done);
  EXPECT_EQ(bytes.request.path, "/b");
  EXPECT_EQ(bytes.request.body, "hello");

  Framer part;
  EXPECT_EQ(frame(part, {"POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r", "\nhel"}), Framer::Step::body);
  EXPECT_EQ(part.length(), 5u);
  EXPECT_EQ(part.closed(), Framer::Step::done);  // a half-closed client: what came is the body
  EXPECT_EQ(part.request.body, "hel");

  Framer extra;  // bytes past the declared length stay in the body
  EXPECT_EQ(frame(extra, {"GET / HTTP/1.1\r\n\r\nxyz"}), Framer::Step::done);
  EXPECT_EQ(extra.request.body, "xyz");

  Framer none;  // closed before the head is whole: nothing to answer
  EXPECT_EQ(frame(none, {"GET / HTTP/1.1\r\n"}), Framer::Step::head);
  EXPECT_EQ(none.closed(), Framer::Step::head);

  Framer big;  // the declared length is the caller's to refuse
  EXPECT_EQ(frame(big, {"POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"}), Framer::Step::body);
  EXPECT_EQ(big.length(), 65537u);
}

// Requests of random sizes around the limit, cut into random pieces: the
// framer's outcome is the whole request's, and a head is refused exactly
// when it is larger than the limit.
TEST(ApiFramer, RandomCutsChangeNothing) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 400; ++round) {
    const size_t head_size = kMaxHead - 200 + rng() % 400;
    const size_t body = rng() % 3 == 0 ? rng() % 100 : 0;
    std::string head = "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(body) + "\r\nX-Pad: \r\n\r\n";
    head.insert(head.size() - 4, std::string(head_size - head.size(), 'p'));
    const std::string req = head + std::string(body, 'b');
    Framer whole, cut;
    whole.feed(req);
    for (size_t at = 0; at < req.size();) {
      size_t piece = 1 + rng() % 5000;
      cut.feed(std::string_view(req).substr(at, piece));
      at += piece;
    }
    const auto want = head_size > kMaxHead ? Framer::Step::head_too_large : Framer::Step::done;
    ASSERT_EQ(whole.step(), want) << head_size;
    ASSERT_EQ(cut.step(), want) << head_size;
    if (want == Framer::Step::done) {
      EXPECT_EQ(cut.request.body, std::string(body, 'b'));
    }
  }
}

TEST(ApiFramer, HeadEndsAtTheFirstBlankLine) {
  Framer first;
  EXPECT_EQ(frame(first, {"GET / HTTP/1.1\r\n\r\nbody\r\n\r\n"}), Framer::Step::done);
  EXPECT_EQ(first.request.path, "/");
  EXPECT_EQ(first.request.body, "body\r\n\r\n");
  Framer empty;
  EXPECT_EQ(frame(empty, {"\r\n\r"}), Framer::Step::head);
  EXPECT_EQ(frame(empty, {"\n"}), Framer::Step::done);
  Framer bare;  // bare line feeds do not end a head
  EXPECT_EQ(frame(bare, {"GET / HTTP/1.1\n\n"}), Framer::Step::head);
}

TEST(ApiRequest, ContentLength) {
  struct Case {
    const char* text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 0},          {"5", 5},          {"65536", 65536},  {"65537", 65537},
      {"18446744073709551615", UINT64_MAX}, {"000000000000000000000000000012", 12},
      // Digits only: a sign, blanks inside, letters, nothing at all, or past 64 bits is no length.
      {"", std::nullopt},   {"+5", std::nullopt}, {"-5", std::nullopt}, {"++5", std::nullopt},
      {"+", std::nullopt},  {"abc", std::nullopt}, {"5a", std::nullopt}, {"1 2", std::nullopt},
      {"0x5", std::nullopt}, {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_length(c.text), c.want) << c.text;
  Framer signed_length;
  EXPECT_EQ(frame(signed_length, {"POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\nxy"}), Framer::Step::bad_length);
  Framer no_length;  // without the header the length is 0
  EXPECT_EQ(frame(no_length, {"POST / HTTP/1.1\r\n\r\n"}), Framer::Step::done);
}

TEST(ApiRequest, HostMustMatchExactly) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:47821", true}, {"localhost:47821", true}, {"LOCALHOST:47821", false},
      {"[::1]:47821", false},    {"127.0.0.1", false},      {"", false},
      {"127.0.0.1:47822", false}, {"127.0.0.1:47821 ", false}, {"localhost.:47821", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, 47821), c.ok) << c.host;
}

TEST(ApiRequest, UrlDecode) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%7B%22a%22%3A1%7D", "{\"a\":1}"},
      {"a+b", "a b"},
      {"%2b%2B", "++"},
      {"100%", "100%"},
      {"%zz1", "%zz1"},
      {"%4", "%4"},
      {"%%41", "%A"},
      {"%C3%A9", "\u00e9"},
      {"%FF", "\uFFFD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

TEST(ApiRequest, ArgsParamAndParse) {
  EXPECT_EQ(args_param("args=%7B%7D"), "%7B%7D");
  EXPECT_EQ(args_param("x=1&args=a&args=b"), "a");
  EXPECT_EQ(args_param("xargs=1"), std::nullopt);
  EXPECT_EQ(args_param("args"), std::nullopt);
  EXPECT_EQ(args_param("args="), "");
  EXPECT_EQ(args_param(""), std::nullopt);

  EXPECT_EQ(*parse_args(std::string("{}")), nlohmann::json::object());
  EXPECT_EQ(*parse_args(std::string("[1]")), nlohmann::json::array({1}));
  EXPECT_TRUE(parse_args(std::nullopt)->is_null());
  EXPECT_TRUE(parse_args(std::string(""))->is_null());
  // A typo is refused, not run as if no arguments had been given.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"not-json", "arguments are not valid JSON: syntax error at line 1, column 2 (byte 1)"},
      {"{\"a\":1,\"a\":2}", "arguments are not valid JSON: duplicate key"},  // the strict reader's rule
      {"{\"path\":\"/tmp\"", "arguments are not valid JSON: unexpected end of input at line 1, column 15 (byte 14)"},
  };
  for (const auto& b : bad) {
    auto r = parse_args(std::string(b.text));
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << b.text;
    EXPECT_EQ(r.error().message, b.message) << b.text;
  }
}

TEST(ApiRequest, BearerToken) {
  auto token = [](const char* v) {
    std::string s = v;
    return bearer_token(&s);
  };
  EXPECT_EQ(token("Bearer abc"), "abc");
  EXPECT_EQ(token("Bearer  abc "), "abc");  // one more space is still the key
  EXPECT_EQ(token("bearer abc"), std::nullopt);
  EXPECT_EQ(token("BEARER abc"), std::nullopt);
  EXPECT_EQ(token("Basic abc"), std::nullopt);
  EXPECT_EQ(token("Bearer"), std::nullopt);
  EXPECT_EQ(token("Bearer "), "");
  EXPECT_EQ(bearer_token(nullptr), std::nullopt);
}

// Random heads: the parser never fails, header names come out lower-case
// and trimmed, every text is valid UTF-8, and what it finds of a known
// header survives random junk around it.
TEST(ApiRequest, RandomBytes) {
  std::mt19937 rng(20261215);
  static constexpr char kChars[] = "abcXYZ:% \t\r\n+?&=/.\xff\xc3\xa9\0";
  const std::string alphabet(kChars, sizeof kChars - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string junk;
    size_t n = rng() % 300;
    for (size_t i = 0; i < n; ++i)
      junk += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    auto r = parse_head(junk);
    EXPECT_TRUE(core::util::is_valid_utf8(r.method));
    EXPECT_TRUE(core::util::is_valid_utf8(r.path));
    for (const auto& [k, v] : r.headers) {
      EXPECT_TRUE(core::util::is_valid_utf8(k) && core::util::is_valid_utf8(v));
      for (char c : k) EXPECT_FALSE(c >= 'A' && c <= 'Z');
      EXPECT_EQ(core::util::trim_view(k), k);
    }
    EXPECT_TRUE(core::util::is_valid_utf8(url_decode(junk)));
    (void)parse_length(junk);
    (void)args_param(junk);
    (void)bearer_token(&junk);

    auto framed = parse_head("GET /p HTTP/1.1\r\nX-Junk: " + std::string(junk.begin(), std::find(junk.begin(), junk.end(), '\n')) +
                             "\r\nHost: localhost:1");
    EXPECT_EQ(framed.path, "/p");
    ASSERT_NE(framed.header("host"), nullptr);
    EXPECT_EQ(*framed.header("host"), "localhost:1");

    std::string digits = std::to_string(rng());
    EXPECT_EQ(parse_length(digits), std::stoull(digits));
    EXPECT_EQ(parse_length("+" + digits), std::nullopt);
  }
}

}  // namespace
