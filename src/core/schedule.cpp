/*
 * Turns a schedule text into a Schedule, works out when it next runs, and writes it as JSON.
 * next_run parses the text anew on each call and then takes one of two paths: intervals are plain
 * arithmetic on the last run, while daily, weekly and monthly schedules walk the local calendar
 * day by day, turning each date and time into an instant. Local time is the process's time zone. A
 * text that does not parse is an error from parse_schedule but simply no next run from next_run.
 */
#include "core/schedule.hpp"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace core::schedule {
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

}  // namespace

// No fixed width is asked for: "3:05" and "03:05" both give {3, 5}. The first colon splits the
// text, so "03:00:00" fails on its minute part, "00:00".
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

core::AppResult<Schedule> parse_schedule(std::string_view text) {
  auto words = core::util::split_words(text);
  Schedule s;
  if (words.size() == 1 && words[0] == "hourly") {
    s.kind = "interval";
    s.minutes = 60;
    return s;
  }
  if (words.size() == 2 && words[0] == "every") {
    std::string_view w = words[1];
    // The unit is the last character, which may be more than one byte.
    size_t unit_at = w.size() - 1;
    while (unit_at > 0 && core::util::is_utf8_continuation(w[unit_at])) --unit_at;
    auto n = number(w.substr(0, unit_at));
    if (!n) return invalid("interval");
    uint64_t factor = 0;
    // A unit of more than one byte becomes '\0' and so reaches the default branch.
    switch (w.size() - unit_at == 1 ? w.back() : '\0') {
      case 'm': factor = 1; break;
      case 'h': factor = 60; break;
      case 'd': factor = 1440; break;
      default: return invalid("unit m/h/d");
    }
    // The 64-bit factor makes the product 64-bit, so a large count cannot wrap into the permitted
    // range. "12h" gives 720, "30d" gives exactly 43,200 and passes, "31d" gives 44,640 and is
    // refused.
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
    const std::string day = core::util::lower_ascii(words[1]);
    // Monday is 0 and Sunday 6, the same numbering as local_date's weekday; next_run compares the
    // two.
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
    // Every month has days 1 to 28, so a monthly schedule has a date in each of them.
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

namespace {

struct LocalDate {
  int year = 0, month = 0, day = 0;  // month 1-12
};

LocalDate local_date(std::time_t t, int* weekday = nullptr) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_wday counts from Sunday 0: Sunday becomes (0 + 6) % 7 = 6 and Monday (1 + 6) % 7 = 0.
  if (weekday) *weekday = (tm.tm_wday + 6) % 7;  // Monday 0
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The one instant at which the local clock reads date h:m:00. Nothing when the
// clock skips that reading or shows it twice. The offsets around it are taken
// from the zone itself, so no guess about the meaning of tm_isdst is made.
std::optional<std::time_t> local_instant(const LocalDate& d, uint32_t h, uint32_t m) {
  std::tm want{};
  want.tm_year = d.year - 1900;
  want.tm_mon = d.month - 1;
  want.tm_mday = d.day;
  want.tm_hour = static_cast<int>(h);
  want.tm_min = static_cast<int>(m);
  const std::time_t naive = ::timegm(&want);  // the wall reading as if it were UTC
  std::optional<std::time_t> found;
  int hits = 0;
  long seen[3];
  int nseen = 0;
  // The zone's offsets a day before, at and a day after the reading take in both sides of a clock
  // change. Each distinct offset gives a candidate, kept if it reads back as the wanted time.
  // Where clocks go from +1 to +2 hours at 02:00, 02:30 gives 01:30 UTC, which reads 03:30, and
  // 00:30 UTC, which reads 01:30: no hit. On the way back both candidates read 02:30: two hits.
  for (std::time_t probe : {naive - 86'400, naive, naive + 86'400}) {
    std::tm tm{};
    localtime_r(&probe, &tm);
    const long off = tm.tm_gmtoff;
    bool dup = false;
    for (int i = 0; i < nseen; ++i) dup = dup || seen[i] == off;
    if (dup) continue;
    seen[nseen++] = off;
    const std::time_t t = naive - off;
    std::tm back{};
    localtime_r(&t, &back);
    if (back.tm_gmtoff != off || back.tm_year != want.tm_year || back.tm_mon != want.tm_mon ||
        back.tm_mday != want.tm_mday || back.tm_hour != want.tm_hour || back.tm_min != want.tm_min ||
        back.tm_sec != 0)
      continue;
    if (!found || *found != t) ++hits;
    found = t;
  }
  if (hits != 1) return std::nullopt;
  return found;
}

// timegm carries an overflowing day into the next month or year: 31 January plus one is given as
// day 32 and comes out as 1 February. Working in UTC keeps clock changes out of it.
LocalDate next_date(const LocalDate& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day + 1;
  tm.tm_hour = 12;
  std::time_t t = ::timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday};
}

}  // namespace

std::optional<std::chrono::sys_seconds> next_run(std::string_view schedule, std::optional<std::string_view> last_run,
                                                 std::optional<std::string_view> created,
                                                 std::chrono::sys_seconds now) {
  using std::chrono::seconds;
  using std::chrono::sys_seconds;
  auto s = parse_schedule(schedule);
  if (!s) return std::nullopt;
  std::optional<std::time_t> last;
  // A last_run that cannot be parsed leaves `last` empty, as if the job had never run.
  if (last_run) last = core::util::parse_rfc3339(*last_run);
  const std::time_t now_t = now.time_since_epoch().count();

  if (s->kind == "interval") {
    if (!last) return now;
    // Lies before `now` when the job is overdue.
    return sys_seconds{seconds{*last + static_cast<std::time_t>(s->minutes) * 60}};
  }

  // A job that never ran has waited since it was made: its first slot after
  // that moment is due, not only one that falls within the pass's first second.
  std::time_t floor = now_t - 60;
  if (last) {
    // Keeps a slot from running twice. With a 03:00:00 slot, a last run at 03:00:05 and now
    // 03:00:20, the floor is 03:00:05, so the next run is tomorrow's. Had the last run been
    // yesterday's, the floor would be 02:59:20 and today's slot would still be returned, 20
    // seconds late.
    floor = std::max(floor, *last);
  } else if (created) {
    if (auto c = core::util::parse_rfc3339(*created)) floor = std::max(floor, *c);
  }

  LocalDate date = local_date(now_t);
  for (int examined = 0; examined < 400; ++examined) {
    auto at = local_instant(date, s->h, s->m);
    if (!at) return std::nullopt;
    int weekday = 0;
    const LocalDate d = local_date(*at, &weekday);
    const bool matches = s->kind == "daily" || (s->kind == "weekly" && static_cast<uint32_t>(weekday) == s->wd) ||
                         (s->kind == "monthly" && static_cast<uint32_t>(d.day) == s->day);
    if (matches && *at > floor) return sys_seconds{seconds{*at}};
    // Step by calendar date: adding 86,400 seconds can land on the same date
    // on a day that is 25 hours long.
    date = next_date(date);
  }
  return std::nullopt;
}

std::optional<std::chrono::sys_seconds> next_run(std::string_view schedule, std::optional<std::string_view> last_run,
                                                 std::optional<std::string_view> created) {
  return next_run(schedule, last_run, created,
                  std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Writes just the fields its kind uses. "hourly", "every 60m" and "every 1h" all come out as an
// interval of 60 minutes.
core::json to_json(const Schedule& s) {
  if (s.kind == "interval") return {{"kind", s.kind}, {"minutes", s.minutes}};
  core::json j = {{"kind", s.kind}, {"h", s.h}, {"m", s.m}};
  if (s.kind == "weekly") j["wd"] = s.wd;
  if (s.kind == "monthly") j["day"] = s.day;
  return j;
}

}  // namespace core::schedule
