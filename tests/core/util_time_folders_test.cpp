/*
 * Checks local time formatting, file times as epoch seconds, and the folders the program keeps its
 * data in. The time tests switch the zone of the whole process through TzGuard, one scope per
 * zone, so each expectation holds only while its guard lives. The folder tests steer the lookup
 * through environment variables that point into a temporary folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/time.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace core::util;

namespace {
// Sets TZ for one scope and restores it, or unsets it again if it was not set before. The old
// value is copied because setenv may invalidate the pointer from getenv. Each change needs tzset
// to reach the C library's zone data.
struct TzGuard {
  std::string old;
  bool had;
  explicit TzGuard(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (o) old = o;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};
}  // namespace

TEST(Time, IsoOffsets) {
  const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
  {
    TzGuard g("Asia/Kolkata");
    auto s = now_iso();
    EXPECT_TRUE(std::regex_match(s, shape)) << s;
    EXPECT_EQ(s.substr(s.size() - 6), "+05:30");
    EXPECT_EQ(iso_from_epoch(0), "1970-01-01T05:30:00+05:30");
  }
  {
    TzGuard g("UTC");
    EXPECT_EQ(iso_from_epoch(1714566896), "2024-05-01T12:34:56+00:00");
  }
  {
    TzGuard g("America/St_Johns");
    // The instant is midnight UTC on 1 January 2024; three and a half hours back also changes the
    // day and the year.
    EXPECT_EQ(iso_from_epoch(1704067200), "2023-12-31T20:30:00-03:30");
  }
}

TEST(Time, EpochSecs) {
  using namespace std::chrono;
  auto at = [](milliseconds ms) {
    return file_clock::from_sys(sys_time<milliseconds>(ms));
  };
  EXPECT_EQ(epoch_secs(at(milliseconds(1900))), 1u);
  // Times before 1970 give 0 instead of wrapping around in an unsigned result.
  EXPECT_EQ(epoch_secs(at(milliseconds(-1500))), 0u);
  EXPECT_EQ(epoch_secs(at(milliseconds(5000)), std::make_error_code(std::errc::no_such_file_or_directory)), 0u);
  auto now = now_ms_system();
  EXPECT_GT(now, 1700000000000LL);
}

TEST(Folders, OverridesUsedExactlyAndCreated) {
  zorq_test::TempDir t;
  // Neither level exists yet, so the parent has to be created too.
  auto target = t.path / "missing" / "data";
  setenv("ZORQ_DATA_DIR", target.c_str(), 1);
  EXPECT_EQ(data_dir(), target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(data_subdir("history"), target / "history");
  EXPECT_TRUE(fs::is_directory(target / "history"));
  auto cfg = t.path / "cfg";
  setenv("ZORQ_CONFIG_DIR", cfg.c_str(), 1);
  EXPECT_EQ(config_dir(), cfg);
  EXPECT_TRUE(fs::is_directory(cfg));
}

TEST(Folders, ReadTrimmed) {
  zorq_test::TempDir t;
  struct Case {
    std::string content;
    std::optional<std::string> want;
  } cases[] = {
      {"  \n", std::nullopt},
      {"value\n", "value"},
      {"\t a b \r\n", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},   // Unicode spaces trimmed too
      {"bad\xff\n", std::nullopt},      // not UTF-8
  };
  int i = 0;
  for (auto& c : cases) {
    auto p = t.path / ("f" + std::to_string(i++));
    zorq_test::write_file(p, c.content);
    EXPECT_EQ(read_trimmed(p), c.want) << c.content;
  }
  EXPECT_EQ(read_trimmed(t.path / "nope"), std::nullopt);
}
