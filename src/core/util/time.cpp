#include "core/util/time.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

#include <fmt/core.h>

namespace core::util {

std::string iso_from_epoch(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600,
                     (off % 3600) / 60);
}

std::string iso_from_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = since / 1'000'000'000;
  int64_t nanos = since % 1'000'000'000;
  if (nanos < 0) {
    secs -= 1;
    nanos += 1'000'000'000;
  }
  std::string text = iso_from_epoch(static_cast<std::time_t>(secs));
  if (nanos == 0) return text;
  std::string fraction;
  if (nanos % 1'000'000 == 0)
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0)
    fraction = fmt::format(".{:06}", nanos / 1'000);
  else
    fraction = fmt::format(".{:09}", nanos);
  // The offset is always the last six characters ("+hh:mm").
  text.insert(text.size() - 6, fraction);
  return text;
}

std::string local_format(std::time_t t, const char* format) {
  std::tm tm{};
  char buf[32];
  if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, format, &tm) == 0) return "";
  return buf;
}

std::string file_stamp(std::time_t t) { return local_format(t, "%Y%m%d-%H%M%S"); }

std::string now_iso() { return iso_from_epoch(std::time(nullptr)); }

int64_t now_ms_system() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t now_ms_steady() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t epoch_secs(const std::filesystem::file_time_type& t, const std::error_code& ec) {
  if (ec) return 0;
  using namespace std::chrono;
  // GCC 12 lacks clock_cast; libstdc++'s file clock converts through to_sys.
  auto sys = std::chrono::file_clock::to_sys(t);
  if (sys.time_since_epoch() < system_clock::duration::zero()) return 0;
  return static_cast<uint64_t>(duration_cast<seconds>(sys.time_since_epoch()).count());
}

namespace {
bool digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
int num(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}
}  // namespace

std::optional<std::time_t> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2))
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = num(s, 0, 4) - 1900;
  tm.tm_mon = num(s, 5, 2) - 1;
  tm.tm_mday = num(s, 8, 2);
  tm.tm_hour = num(s, 11, 2);
  tm.tm_min = num(s, 14, 2);
  tm.tm_sec = num(s, 17, 2);
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  long offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2) && i + 3 < s.size() &&
             s[i + 3] == ':' && digits(s, i + 4, 2)) {
    int h = num(s, i + 1, 2), m = num(s, i + 4, 2);
    if (h > 23 || m > 59) return std::nullopt;
    offset = (s[i] == '-' ? -1 : 1) * (h * 3600L + m * 60L);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return ::timegm(&tm) - offset;
}

}  // namespace core::util
