#pragma once
// What the report tests share: a private home with the program's folders, a
// fixed time zone and a host over its folder whose clock stands at kNow.
#include <cstdint>

#include "core/host.hpp"
#include "features/reports/report.hpp"
#include "support/fixtures.hpp"

namespace reports_test {

// 2026-03-01 12:00:00 UTC.
inline constexpr int64_t kNow = 1'772'366'400'000;
inline constexpr int64_t kDay = 86'400'000;

struct Home {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv home{"HOME", dir.path.c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedTimeZone tz;
  core::Host host{.root = dir.path, .wall_ms = [] { return kNow; }};
  explicit Home(const char* zone = "UTC") : tz(zone) {}
};

}  // namespace reports_test
