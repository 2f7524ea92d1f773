#include "modules/metrics/minute_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_lines.hpp"
#include "core/store.hpp"

namespace metrics {
namespace fs = std::filesystem;

namespace {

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

// Takes the parser's events for one line: the top-level object's known
// members go straight into `out`, everything else is only checked. The
// parser itself checks the syntax; the strict reader's own refusals (a key
// given twice in one object, nesting too deep) are made here.
class LineEvents {
 public:
  using number_integer_t = core::json::number_integer_t;
  using number_unsigned_t = core::json::number_unsigned_t;
  using number_float_t = core::json::number_float_t;
  using string_t = core::json::string_t;
  using binary_t = core::json::binary_t;

  // One reader serves many lines: the key lists keep their room.
  LineKind read(std::string_view line, MinuteLine& out) {
    out.fig.fill(kNone);
    out.mem_total = std::monostate{};
    if (!core::json_io::plain_json_line(line)) return LineKind::invalid;
    out_ = &out;
    depth_ = 0;
    objects_ = 0;
    top_ = point_ = mem_total_raw_ = false;
    key_ = -1;
    seen_ = 0;
    if (!core::json::sax_parse(line.begin(), line.end(), this)) return LineKind::invalid;
    // Rare (a line not of our writing): the value is kept as its text, read
    // again whole.
    if (mem_total_raw_) {
      auto whole = core::json_io::parse(line);
      if (!whole) return LineKind::invalid;
      out.mem_total = RawJson{core::json_io::dump_compact(whole->at("mem_total"))};
    }
    return point_ ? LineKind::point : LineKind::other;
  }

  bool null() { return true; }
  bool boolean(bool) {
    if (top_member()) mark_raw();
    return true;
  }
  bool number_integer(number_integer_t n) { return whole_number(n); }
  bool number_unsigned(number_unsigned_t n) { return whole_number(n); }
  bool number_float(number_float_t d, const string_t&) {
    if (!top_member()) return true;
    if (key_ == kMemTotalKey) {
      out_->mem_total = d;
    } else if (key_ >= 0 && key_ != kTsKey) {
      out_->fig[static_cast<size_t>(key_)] = d;
    }
    return true;
  }
  bool string(string_t&) {
    if (top_member()) mark_raw();
    return true;
  }
  bool binary(binary_t&) { return true; }

  bool start_object(std::size_t) {
    if (!open()) return false;
    if (objects_ == keys_.size()) keys_.emplace_back();
    keys_[objects_++].clear();
    return true;
  }
  bool key(string_t& k) {
    auto& keys = keys_[objects_ - 1];
    if (depth_ == 1) {
      key_ = known_key(k);
      if (key_ >= 0) {
        if (seen_ & (1u << key_)) return false;
        seen_ |= 1u << key_;
        return true;
      }
    }
    for (const auto& o : keys)
      if (o == k) return false;
    keys.push_back(std::move(k));
    return true;
  }
  bool end_object() {
    --objects_;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return open(); }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const core::json::exception&) { return false; }

 private:
  MinuteLine* out_ = nullptr;
  int depth_ = 0;       // containers open
  size_t objects_ = 0;  // objects open
  bool top_ = false;    // the line is an object
  int key_ = -1;        // the known key of the top-level member being read
  uint32_t seen_ = 0;   // known keys met
  bool point_ = false;
  // "mem_total" holds a string, a boolean or a container.
  bool mem_total_raw_ = false;
  std::vector<std::vector<std::string>> keys_;  // the other keys of each open object

  // Integers signed or not: a time stamp past int64's range is no point.
  template <class N>
  bool whole_number(N n) {
    if (!top_member()) return true;
    if (key_ == kTsKey) {
      if (std::is_signed_v<N> || n <= static_cast<N>(INT64_MAX)) {
        out_->ts = static_cast<int64_t>(n);
        point_ = true;
      }
    } else if (key_ == kMemTotalKey) {
      out_->mem_total = n;
    } else if (key_ >= 0) {
      out_->fig[static_cast<size_t>(key_)] = static_cast<double>(n);
    }
    return true;
  }
  bool top_member() const { return top_ && depth_ == 1; }
  void mark_raw() {
    if (key_ == kMemTotalKey) mem_total_raw_ = true;
  }
  bool open() {
    if (depth_ >= core::json_io::kMaxDepth) return false;
    if (depth_ == 0) top_ = true;
    if (top_member()) mark_raw();
    ++depth_;
    return true;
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
  constexpr size_t kBlock = size_t{256} * 1024;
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
  LineEvents events;
  return events.read(line, out);
}

Row row_of(const MinuteLine& line) { return Row{line.ts, line.mem_total, line.fig}; }

void visit_minute_lines(const core::store::JsonlStore& store, size_t limit, const MinuteVisit& visit) {
  size_t counted = 0;
  if (limit == 0) return;
  MinuteLine line;
  LineEvents events;
  auto take = [&](std::string_view text) {
    LineKind kind = events.read(text, line);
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
