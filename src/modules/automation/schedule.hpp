#pragma once
// The schedule texts of automations and backup jobs: "every 30m", "hourly",
// "daily 03:00", "weekly sun 02:00", "monthly 1 04:00".
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace automation {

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

// The JSON form: {"kind", and "minutes" or "h", "m" with "wd" or "day"}.
core::json to_json(const Schedule& s);

}  // namespace automation
