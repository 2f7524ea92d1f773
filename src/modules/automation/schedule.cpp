/*
 * Turns schedule text such as "daily 03:00" into a Schedule and a Schedule into JSON. The text is
 * split into words, and the word count and first word together choose the form; the remaining
 * words are then checked, with parse_time handling the clock part. Text that fits no form gets the
 * general format message, while a known form with a bad part gets an error naming that part.
 */
#include "modules/automation/schedule.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "core/util/text.hpp"

namespace automation {
namespace {

constexpr std::string_view kFormat =
    "Schedule format: 'every 30m', 'hourly', 'daily 03:00', 'weekly sun 02:00', 'monthly 1 04:00'";
constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

core::AppError invalid(std::string_view message) { return core::AppError::invalid(std::string(message)); }

// Digits with one optional leading "+", within 32 bits.
std::optional<uint32_t> number(std::string_view t) {
  auto v = core::util::parse_u64(t);
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string lower_ascii(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Returns hour and minute in that order. Leading zeros are not required, so "3:5" gives (3, 5).
// The split is at the first colon, so "1:2:3" leaves "2:3" as the minute and fails.
core::AppResult<std::pair<uint32_t, uint32_t>> parse_time(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return invalid("time must be HH:MM");
  auto h = number(text.substr(0, colon));
  if (!h) return invalid("hour");
  auto m = number(text.substr(colon + 1));
  if (!m) return invalid("minute");
  if (*h > 23 || *m > 59) return invalid("time out of range");
  return std::pair{*h, *m};
}

// Keywords must be in lower case; only the weekday is matched without regard to case.
core::AppResult<Schedule> parse_schedule(std::string_view text) {
  auto words = core::util::split_words(text);
  Schedule s;
  if (words.size() == 1 && words[0] == "hourly") {
    s.kind = "interval";
    s.minutes = 60;
    return s;
  }
  if (words.size() == 2 && words[0] == "every") {
    // Taking the last index relies on split_words giving no empty words.
    std::string_view w = words[1];
    // The unit is the last character, which may be more than one byte.
    size_t unit_at = w.size() - 1;
    while (unit_at > 0 && core::util::is_utf8_continuation(w[unit_at])) --unit_at;
    auto n = number(w.substr(0, unit_at));
    if (!n) return invalid("interval");
    uint64_t factor = 0;
    // A unit longer than one byte becomes '\0' and so reaches the default error. For "2h", n is 2
    // and the factor 60, giving 120 minutes.
    switch (w.size() - unit_at == 1 ? w.back() : '\0') {
      case 'm': factor = 1; break;
      case 'h': factor = 60; break;
      case 'd': factor = 1440; break;
      default: return invalid("unit m/h/d");
    }
    // The 64-bit factor keeps the product from wrapping. In 32 bits "2982617d" would come out as
    // 1184 minutes and pass the range check below.
    const uint64_t minutes = *n * factor;
    if (minutes < 5 || minutes > 43'200) return invalid("interval 5m–30d");
    s.kind = "interval";
    s.minutes = static_cast<uint32_t>(minutes);
    return s;
  }
  if (words.size() == 2 && words[0] == "daily") {
    auto t = parse_time(words[1]);
    if (!t) return std::move(t).error();
    s.kind = "daily";
    std::tie(s.h, s.m) = *t;
    return s;
  }
  if (words.size() == 3 && words[0] == "weekly") {
    const std::string day = lower_ascii(words[1]);
    // Counts from Monday = 0, so "SUN" gives 6; reaching 7 means no name matched.
    uint32_t wd = 0;
    while (wd < kWeekdays.size() && kWeekdays[wd] != day) ++wd;
    if (wd == kWeekdays.size()) return invalid("weekday");
    auto t = parse_time(words[2]);
    if (!t) return std::move(t).error();
    s.kind = "weekly";
    s.wd = wd;
    std::tie(s.h, s.m) = *t;
    return s;
  }
  if (words.size() == 3 && words[0] == "monthly") {
    auto d = number(words[1]);
    if (!d) return invalid("day");
    // Day 28 is the last one that every month has, so a monthly schedule never meets a month
    // without its day.
    if (*d < 1 || *d > 28) return invalid("day 1–28");
    auto t = parse_time(words[2]);
    if (!t) return std::move(t).error();
    s.kind = "monthly";
    s.day = *d;
    std::tie(s.h, s.m) = *t;
    return s;
  }
  return invalid(kFormat);
}

core::json to_json(const Schedule& s) {
  // The members depend on the kind: an interval has minutes and no clock time, while "wd" and
  // "day" appear just for weekly and monthly.
  if (s.kind == "interval") return {{"kind", s.kind}, {"minutes", s.minutes}};
  core::json j = {{"kind", s.kind}, {"h", s.h}, {"m", s.m}};
  if (s.kind == "weekly") j["wd"] = s.wd;
  if (s.kind == "monthly") j["day"] = s.day;
  return j;
}

}  // namespace automation
