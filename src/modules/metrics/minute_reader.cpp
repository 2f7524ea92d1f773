#include "modules/metrics/minute_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "core/json.hpp"
#include "core/json_lines.hpp"
#include "core/store.hpp"
#include "core/util/text.hpp"

namespace metrics {
namespace fs = std::filesystem;

namespace {

// Containers nested deeper than this are refused, as by the JSON layer.
constexpr int kMaxDepth = 512;

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number token as the JSON layer reads it: an integer that fits 64 bits
// stays an integer, anything else is a real, and a real that overflows is an
// error.
struct Number {
  enum Kind : uint8_t { i64, u64, f64 } kind = f64;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  double as_double() const { return kind == i64 ? static_cast<double>(i) : kind == u64 ? static_cast<double>(u) : d; }
};

// The keys the history reads, by their index in a seen-mask.
constexpr int kTsKey = kFigCount;
constexpr int kMemTotalKey = kFigCount + 1;
int known_key(std::string_view k) {
  if (k == "ts") return kTsKey;
  if (k == "mem_total") return kMemTotalKey;
  for (size_t i = 0; i < kFigCount; ++i)
    if (kFigNames[i] == k) return static_cast<int>(i);
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  LineKind line(MinuteLine& out) {
    out.fig.fill(kNone);
    out.mem_total = std::monostate{};
    // A byte-order mark may open the text, and only a whole one.
    if (!s_.empty() && static_cast<unsigned char>(s_[0]) == 0xEF) {
      if (s_.size() < 3 || static_cast<unsigned char>(s_[1]) != 0xBB || static_cast<unsigned char>(s_[2]) != 0xBF)
        return LineKind::invalid;
      i_ = 3;
    }
    space();
    bool point = false;
    if (peek() == '{') {
      if (!top_object(out, point)) return LineKind::invalid;
    } else if (!value(0)) {
      return LineKind::invalid;
    }
    space();
    // The JSON layer takes a NUL byte between tokens for the end of the text.
    if (i_ < s_.size() && s_[i_] != '\0') return LineKind::invalid;
    return point ? LineKind::point : LineKind::other;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;

  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void space() {
    while (i_ < s_.size() && json_space(s_[i_])) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Four hex digits after "\u".
  bool code_unit(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hex_digit(s_[i_ + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    i_ += 4;
    return true;
  }

  // A string at s_[i_] == '"'. With `decoded`, its value is written there.
  bool string(std::string* decoded) {
    ++i_;
    size_t run = i_;  // start of bytes not yet copied to `decoded`
    auto flush = [&](size_t to) {
      if (decoded) decoded->append(s_.data() + run, to - run);
    };
    while (i_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        flush(i_);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        flush(i_);
        ++i_;
        if (i_ >= s_.size()) return false;
        char e = s_[i_++];
        char plain = 0;
        switch (e) {
          case '"': plain = '"'; break;
          case '\\': plain = '\\'; break;
          case '/': plain = '/'; break;
          case 'b': plain = '\b'; break;
          case 'f': plain = '\f'; break;
          case 'n': plain = '\n'; break;
          case 'r': plain = '\r'; break;
          case 't': plain = '\t'; break;
          case 'u': {
            uint32_t cp = 0;
            if (!code_unit(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              uint32_t low = 0;
              if (s_.substr(i_, 2) != "\\u") return false;
              i_ += 2;
              if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if (decoded) core::util::append_utf8(*decoded, static_cast<char32_t>(cp));
            break;
          }
          default:
            return false;
        }
        if (plain && decoded) *decoded += plain;
        run = i_;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      // Well-formed UTF-8 only: no overlong forms, surrogates or values past U+10FFFF.
      auto at = [&](size_t k) { return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0; };
      auto cont = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
      size_t len = 0;
      if (c >= 0xC2 && c <= 0xDF) {
        len = cont(at(1)) ? 2 : 0;
      } else if (c == 0xE0) {
        len = at(1) >= 0xA0 && at(1) <= 0xBF && cont(at(2)) ? 3 : 0;
      } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        len = cont(at(1)) && cont(at(2)) ? 3 : 0;
      } else if (c == 0xED) {
        len = at(1) >= 0x80 && at(1) <= 0x9F && cont(at(2)) ? 3 : 0;
      } else if (c == 0xF0) {
        len = at(1) >= 0x90 && at(1) <= 0xBF && cont(at(2)) && cont(at(3)) ? 4 : 0;
      } else if (c >= 0xF1 && c <= 0xF3) {
        len = cont(at(1)) && cont(at(2)) && cont(at(3)) ? 4 : 0;
      } else if (c == 0xF4) {
        len = at(1) >= 0x80 && at(1) <= 0x8F && cont(at(2)) && cont(at(3)) ? 4 : 0;
      }
      if (len == 0) return false;
      i_ += len;
    }
    return false;
  }

  bool digits() {
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  bool number(Number* out) {
    size_t start = i_;
    bool negative = peek() == '-';
    if (negative) ++i_;
    if (peek() == '0') {
      ++i_;
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    bool real = false;
    if (peek() == '.') {
      ++i_;
      if (!digits()) return false;
      real = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digits()) return false;
      real = true;
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    Number n;
    if (!real) {
      std::from_chars_result r{};
      if (negative) {
        r = std::from_chars(b, e, n.i);
        n.kind = Number::i64;
      } else {
        r = std::from_chars(b, e, n.u);
        n.kind = Number::u64;
      }
      // An integer past 64 bits is read as a real, like any other.
      if (r.ec == std::errc()) {
        if (out) *out = n;
        return true;
      }
    }
    auto r = std::from_chars(b, e, n.d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too large is refused; too small is a number near 0.
      n.d = std::strtod(std::string(b, e).c_str(), nullptr);
      if (!std::isfinite(n.d)) return false;
    } else if (r.ec != std::errc() || !std::isfinite(n.d)) {
      return false;
    }
    n.kind = Number::f64;
    if (out) *out = n;
    return true;
  }

  // Any value below the top level, checked and passed over.
  bool value(int depth) {
    switch (peek()) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number(nullptr);
    }
  }

  bool array(int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    space();
    if (peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      space();
      if (!value(depth + 1)) return false;
      space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ']') {
        ++i_;
        return true;
      }
      return false;
    }
  }

  // A nested object: its keys must differ too.
  bool object(int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    space();
    if (peek() == '}') {
      ++i_;
      return true;
    }
    std::vector<std::string> keys;
    for (;;) {
      space();
      if (peek() != '"') return false;
      std::string key;
      if (!string(&key)) return false;
      for (const auto& k : keys)
        if (k == key) return false;
      keys.push_back(std::move(key));
      space();
      if (peek() != ':') return false;
      ++i_;
      space();
      if (!value(depth + 1)) return false;
      space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        return true;
      }
      return false;
    }
  }

  // The top-level object, its known keys read into `out`.
  bool top_object(MinuteLine& out, bool& point) {
    ++i_;
    out.fig.fill(kNone);
    out.mem_total = std::monostate{};
    uint32_t seen = 0;
    std::vector<std::string> other_keys;
    space();
    if (peek() == '}') {
      ++i_;
      return true;
    }
    std::string key;
    for (;;) {
      space();
      if (peek() != '"') return false;
      key.clear();
      if (!string(&key)) return false;
      int k = known_key(key);
      if (k >= 0) {
        if (seen & (1u << k)) return false;
        seen |= 1u << k;
      } else {
        for (const auto& o : other_keys)
          if (o == key) return false;
        other_keys.push_back(key);
      }
      space();
      if (peek() != ':') return false;
      ++i_;
      space();
      const size_t start = i_;
      char c = peek();
      if (k >= 0 && (c == '-' || (c >= '0' && c <= '9'))) {
        Number n;
        if (!number(&n)) return false;
        if (k == kTsKey) {
          if (n.kind == Number::i64) {
            out.ts = n.i;
            point = true;
          } else if (n.kind == Number::u64 && n.u <= static_cast<uint64_t>(INT64_MAX)) {
            out.ts = static_cast<int64_t>(n.u);
            point = true;
          }
        } else if (k == kMemTotalKey) {
          if (n.kind == Number::i64) out.mem_total = n.i;
          else if (n.kind == Number::u64) out.mem_total = n.u;
          else out.mem_total = n.d;
        } else {
          out.fig[static_cast<size_t>(k)] = n.as_double();
        }
      } else {
        if (!value(1)) return false;
        if (k == kMemTotalKey && c != 'n') out.mem_total = RawJson{std::string(s_.substr(start, i_ - start))};
      }
      space();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        return true;
      }
      return false;
    }
  }
};

// Hands the lines of one file to `on_line`, last first, reading blocks from
// the end; false from `on_line` stops. A missing file has no lines.
void lines_backwards(const fs::path& path, const std::function<bool(std::string_view)>& on_line) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  auto read_at = [fd](char* to, size_t n, off_t at) {
    ssize_t got;
    do {
      got = ::pread(fd, to, n, at);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(n);
  };
  off_t pos = st.st_size;
  // A final line break ends the last line; it starts no empty one.
  char last = 0;
  if (!read_at(&last, 1, pos - 1)) return;
  if (last == '\n') --pos;
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return on_line(line);
  };
  constexpr size_t kBlock = 256 * 1024;
  std::string block(kBlock, '\0');
  std::string carry;  // the start of the line that a later block ended
  while (pos > 0) {
    size_t n = static_cast<size_t>(std::min<off_t>(pos, static_cast<off_t>(kBlock)));
    pos -= static_cast<off_t>(n);
    // A failed read (or a file cut short meanwhile) keeps what came before.
    if (!read_at(block.data(), n, pos)) return;
    std::string_view b(block.data(), n);
    size_t end = n;
    for (size_t k = n; k-- > 0;) {
      if (b[k] != '\n') continue;
      bool go_on;
      if (carry.empty()) {
        go_on = emit(b.substr(k + 1, end - k - 1));
      } else {
        carry.insert(0, b.substr(k + 1, end - k - 1));
        go_on = emit(carry);
        carry.clear();
      }
      if (!go_on) return;
      end = k;
    }
    carry.insert(0, b.substr(0, end));
  }
  emit(carry);
}

}  // namespace

LineKind parse_minute_line(std::string_view line, MinuteLine& out) {
  if (!core::json_io::plain_json_line(line)) {
    out.fig.fill(kNone);
    out.mem_total = std::monostate{};
    return LineKind::invalid;
  }
  return Parser(line).line(out);
}

Row row_of(const MinuteLine& line) { return Row{line.ts, line.mem_total, line.fig}; }

void visit_minute_lines(const core::store::JsonlStore& store, size_t limit, const MinuteVisit& visit) {
  size_t counted = 0;
  if (limit == 0) return;
  MinuteLine line;
  auto take = [&](std::string_view text) {
    LineKind kind = parse_minute_line(text, line);
    if (kind == LineKind::invalid) return true;
    ++counted;
    visit(kind, line, text);
    return counted < limit;
  };
  lines_backwards(store.path, take);
  for (uint64_t n = 1; n <= store.keep && counted < limit; ++n) lines_backwards(store.rotated_path(n), take);
}

MinuteRead read_minute_lines(const core::store::JsonlStore& store, size_t limit, int64_t since, size_t keep_text) {
  MinuteRead out;
  visit_minute_lines(store, limit, [&](LineKind kind, const MinuteLine& line, std::string_view text) {
    if (kind != LineKind::point || line.ts < since) return;
    if (out.texts.size() < keep_text) out.texts.emplace_back(text);
    out.lines.push_back(line);
  });
  return out;
}

}  // namespace metrics
