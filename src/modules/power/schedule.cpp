/*
 * Reports the shutdown systemd has pending, from the text of its state file. The line parser picks
 * out moment and mode, and the formatter turns the microseconds into local time with its offset. A
 * file that cannot be read gives a null "scheduled", while a file with an unusable moment still
 * gives an object whose "at" is null.
 */
#include "modules/power/schedule.hpp"

#include <ctime>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace power {
using core::json;

namespace {

std::optional<int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number, so that -2^63 fits too.
  int64_t v = 0;
  constexpr int64_t kMin = INT64_MIN;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before the step, as the step itself could overflow. At v = -922337203685477580 a
    // digit 8 still fits and gives -2^63, while a 9 is refused.
    if (v < (kMin + digit) / 10) return std::nullopt;
    v = v * 10 - digit;
  }
  if (negative) return v;
  // +2^63 has no int64 form, and negating kMin would overflow.
  if (v == kMin) return std::nullopt;
  return -v;
}

}  // namespace

Scheduled parse_scheduled(std::string_view text) {
  Scheduled out;
  bool usec_seen = false, mode_seen = false;
  for (auto line : core::util::split_lines(text)) {
    if (!usec_seen && line.size() >= 5 && line.starts_with("USEC=")) {
      // Set before parsing, so a malformed first line is final and a later good one does not
      // replace it.
      usec_seen = true;
      out.usec = parse_i64(line.substr(5));
    } else if (!mode_seen && line.starts_with("MODE=")) {
      mode_seen = true;
      out.mode = core::util::repair_utf8(line.substr(5));
    }
  }
  return out;
}

std::optional<std::string> local_time_of_usec(int64_t usec) {
  int64_t secs = usec / 1'000'000;
  int64_t micros = usec % 1'000'000;
  // Division truncates toward zero, so -1 µs gives 0 s and -1 µs; the borrow makes it -1 s and
  // 999999 µs, the last microsecond of 1969 in UTC.
  if (micros < 0) {
    secs -= 1;
    micros += 1'000'000;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  const long year = static_cast<long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  long off = tm.tm_gmtoff;
  const char sign = off < 0 ? '-' : '+';
  // The sign is kept apart so that hours and minutes divide as positive numbers: -12600 s prints
  // as -03:30.
  if (off < 0) off = -off;
  std::string fraction;
  // Whole milliseconds take three digits and the rest six: 500000 prints ".500" and 500001 prints
  // ".500001".
  if (micros % 1000 == 0 && micros != 0)
    fraction = fmt::format(".{:03}", micros / 1000);
  else if (micros != 0)
    fraction = fmt::format(".{:06}", micros);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, fraction, sign, off / 3600, (off % 3600) / 60);
}

core::Envelope scheduled(const core::Host& host) {
  // Exists only while a shutdown is pending; a FIFO in its place is not read.
  auto text = core::util::read_regular_file(host.path("/run/systemd/shutdown/scheduled"), 1 << 20);
  if (!text) return core::envelope::ok(json{{"scheduled", nullptr}});
  Scheduled s = parse_scheduled(*text);
  json at = nullptr;
  if (s.usec)
    if (auto t = local_time_of_usec(*s.usec)) at = *t;
  json mode = s.mode ? json(*s.mode) : json(nullptr);
  return core::envelope::ok(json{{"scheduled", json{{"at", std::move(at)}, {"mode", std::move(mode)}}}});
}

}  // namespace power
