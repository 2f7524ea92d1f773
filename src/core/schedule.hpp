#pragma once
// The schedule texts of automations and backup jobs: "every 30m", "hourly",
// "daily 03:00", "weekly sun 02:00", "monthly 1 04:00".
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::schedule {

struct Schedule {
  std::string kind;      // "interval", "daily", "weekly" or "monthly"
  uint32_t minutes = 0;  // interval only, 5 to 43200
  uint32_t wd = 0;       // weekly only: 0 is Monday, 6 Sunday
  uint32_t day = 0;      // monthly only: 1 to 28
  uint32_t h = 0;
  uint32_t m = 0;
  bool operator==(const Schedule&) const = default;
};

// The parsed form, or invalid_input with the reason.
core::AppResult<Schedule> parse_schedule(std::string_view text);
// "HH:MM" as (hour, minute); one-digit parts and leading zeros are fine.
core::AppResult<std::pair<uint32_t, uint32_t>> parse_time(std::string_view text);

// The next due moment of a schedule text, in whole seconds: for an interval the
// last run plus the interval (now when there is no last run that reads); for
// daily, weekly and monthly the first matching local slot, within 400 days from
// today, strictly later than the floor. The floor is the later of now minus 60
// seconds and the last run, or, for a schedule that never ran, its `created`
// time (now minus 60 seconds when that does not read), so a new job gets the
// first slot after it was made. A slot skipped or repeated by a clock change,
// or a schedule that does not parse, gives nothing. Never fails.
std::optional<std::chrono::sys_seconds> next_run(std::string_view schedule, std::optional<std::string_view> last_run,
                                                 std::optional<std::string_view> created,
                                                 std::chrono::sys_seconds now);
// The same with now read from the system clock.
std::optional<std::chrono::sys_seconds> next_run(std::string_view schedule, std::optional<std::string_view> last_run,
                                                 std::optional<std::string_view> created = std::nullopt);

// The JSON form: {"kind", and "minutes" or "h", "m" with "wd" or "day"}.
core::json to_json(const Schedule& s);

}  // namespace core::schedule
