// Release lifecycle over a fixture release table with an injected today.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/compliance/lifecycle.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono;

// Checks that a release table, an os-release file and a chosen day lead to the right support
// status, day counts, dates and advice. An LcRoot writes the files into a temporary folder, its
// reply goes through lc_reply, which freezes the clock on the chosen day and calls
// compliance::lifecycle, and the tests compare the JSON that comes back. A test that changes the
// table must do so before it asks for the next reply. The date parser and the row reader are also
// called directly, with odd dates and random text.
constexpr sys_days lc_day(int y, unsigned m, unsigned d) { return sys_days(year(y) / month(m) / day(d)); }

// The reply over the machine under `root`, asked at local noon of `today`.
json lc_reply(const fs::path& root, sys_days today) {
  const year_month_day ymd(today);
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2026-06-01 becomes tm_year 126 and tm_mon
  // 5, while the day of the month stays 1.
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // Noon lies well away from both midnights, so a clock change of an hour or a small rounding
  // cannot move the moment to a neighbouring day and shift the day counts by one.
  tm.tm_hour = 12;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // day; 0 or 1 would claim an answer that is wrong for part of the year in many zones.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time and gives seconds, hence the factor of 1000. The cast
  // comes before the multiplication, so the product is computed in 64 bits.
  const int64_t ms = static_cast<int64_t>(std::mktime(&tm)) * 1000;
  // The lambda holds its own copy of ms, so the clock gives the same moment however often it is
  // read during the call.
  return compliance::lifecycle(core::Host{.root = root, .wall_ms = [ms] { return ms; }}).value;
}

struct LcRoot {
  zorq_test::TempDir dir;
  // Takes a whole os-release line, or several joined by line breaks, rather than a bare code name,
  // so a test can also leave the code name out. With table false no distro-info folder is made,
  // which is the state of a machine without the package.
  explicit LcRoot(const std::string& codename_line, bool table = true) {
    fs::create_directories(dir.path / "etc");
    zorq_test::write_file(dir.path / "etc/os-release", "NAME=\"Ubuntu\"\n" + codename_line + "\n");
    if (table) put_table(zorq_test::read_file(zorq_test::fixture("compliance/lifecycle/ubuntu.csv")));
  }
  // Puts a text in the place of the fixture table; os-release stays as it was, so the next reply
  // looks up the same release in the new rows.
  void put_table(const std::string& text) {
    fs::create_directories(dir.path / "usr/share/distro-info");
    zorq_test::write_file(dir.path / "usr/share/distro-info/ubuntu.csv", text);
  }
  json reply(sys_days today) const { return lc_reply(dir.path, today); }
};


TEST(ComplianceLifecycle, Dates) {
  struct Case {
    const char* text;
    std::optional<sys_days> want;
  };
  // Blanks around a date and a month or day of one digit are accepted; a sign, a year of two
  // digits, a month of three digits or trailing text is not. The day must exist too: 2028 is a
  // leap year and has a 29 February, 2027 has none.
  const Case cases[] = {
      {"2024-04-25", lc_day(2024, 4, 25)},
      {" 2030-1-5 \t", lc_day(2030, 1, 5)},
      {"2028-02-29", lc_day(2028, 2, 29)},
      {"2027-02-29", std::nullopt},
      {"2030-13-01", std::nullopt},
      {"2027-04-??", std::nullopt},
      {"24-04-25", std::nullopt},
      {"2024-04-25x", std::nullopt},
      {"+2024-04-25", std::nullopt},
      {"2024--04-25", std::nullopt},
      {"2024-04", std::nullopt},
      {"2024-004-25", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compliance::release_date(c.text), c.want) << c.text;
}

TEST(ComplianceLifecycle, StatusByDaysLeft) {
  struct Case {
    const char* codename;
    sys_days today;
    const char* status;
    // Held as json so that one column can take a number, a string or null; nullptr here stands for
    // a JSON null in the reply, not for a key that is left out.
    json days_left, esm_days_left, server, esm;
  };
  // Days left are the end date minus today. For jammy, 2026-12-03 to 2027-06-01 is 180 days and
  // already ending_soon, one day earlier gives 181 and supported. The last day itself counts as 0
  // and is still covered; -1 moves on to esm_only while the extended date lies ahead, and to
  // unsupported once that has passed as well, as for focal. An unreadable standard date does not
  // hide a readable extended one, as questing shows.
  const Case cases[] = {
      {"noble", lc_day(2026, 6, 1), "supported", 1095, 2885, "2029-05-31", "2034-04-25"},
      // The limit is 180 days, not six months.
      {"jammy", lc_day(2026, 12, 2), "supported", 181, 1967, "2027-06-01", "2032-04-21"},
      {"jammy", lc_day(2026, 12, 3), "ending_soon", 180, 1966, "2027-06-01", "2032-04-21"},
      {"jammy", lc_day(2027, 6, 1), "ending_soon", 0, 1786, "2027-06-01", "2032-04-21"},
      {"jammy", lc_day(2027, 6, 2), "esm_only", -1, 1785, "2027-06-01", "2032-04-21"},
      {"mantic", lc_day(2026, 6, 1), "unsupported", -690, nullptr, nullptr, nullptr},
      {"plucky", lc_day(2026, 6, 1), "unsupported", -137, nullptr, nullptr, nullptr},  // six fields only
      {"questing", lc_day(2026, 6, 1), "esm_only", nullptr, 1314, nullptr, "2030-01-05"},
      {"yakkety", lc_day(2026, 6, 1), "unknown", nullptr, nullptr, nullptr, nullptr},
      {"focal", lc_day(2030, 4, 24), "unsupported", -1791, -1, "2025-05-29", "2030-04-23"},
  };
  for (const auto& c : cases) {
    LcRoot r(std::string("VERSION_CODENAME=") + c.codename);
    const json e = r.reply(c.today);
    const std::string at = std::string(c.codename) + " " + std::to_string(c.today.time_since_epoch().count());
    // Must stop the test on failure: a partial reply carries only the codename, and reading an
    // absent key from a const json, as the lines below would, is undefined behaviour.
    ASSERT_EQ(e["_availability"]["status"], "available") << at;
    const json& d = e["data"];
    EXPECT_EQ(d["status"], c.status) << at;
    EXPECT_EQ(d["days_left"], c.days_left) << at;
    EXPECT_EQ(d["esm_days_left"], c.esm_days_left) << at;
    EXPECT_EQ(d["server_support_ends"], c.server) << at;
    EXPECT_EQ(d["esm_ends"], c.esm) << at;
    EXPECT_EQ(d["codename"], c.codename);
  }

  LcRoot r("VERSION_CODENAME=noble");
  const json d = r.reply(lc_day(2026, 6, 1))["data"];
  EXPECT_EQ(d["release"], "24.04 LTS");
  EXPECT_EQ(d["series_name"], "Noble Numbat");
  EXPECT_EQ(d["released"], "2024-04-25");
  EXPECT_EQ(d["lts"], true);
  EXPECT_EQ(d["standard_support_ends"], "2029-05-31");
  EXPECT_EQ(d["advice"], "This release receives standard security updates.");
  EXPECT_EQ(d["source"], "/usr/share/distro-info/ubuntu.csv");
  // The latest LTS depends on the day asked, not on the release that is running: noble is
  // installed, yet from 2026-04-23 on the answer is 26.04.
  EXPECT_EQ(r.reply(lc_day(2026, 6, 1))["data"]["latest_lts"],
            json({{"version", "26.04 LTS"}, {"codename", "future"}, {"released", "2026-04-23"}}));
  // The day before 26.04's release it is still 24.04; the unreadable 27.04 date and the five-field LTS never count.
  EXPECT_EQ(r.reply(lc_day(2026, 4, 22))["data"]["latest_lts"],
            json({{"version", "24.04 LTS"}, {"codename", "noble"}, {"released", "2024-04-25"}}));
  // Gives null rather than a future release when no LTS in the table is out yet on the day asked.
  EXPECT_EQ(r.reply(lc_day(2019, 1, 1))["data"]["latest_lts"], nullptr);

  LcRoot q("VERSION_CODENAME=questing");
  EXPECT_EQ(q.reply(lc_day(2026, 6, 1))["data"]["lts"], false);
  // The end date is passed on as the table spells it, even when it cannot be parsed; only
  // days_left turns null then.
  EXPECT_EQ(q.reply(lc_day(2026, 6, 1))["data"]["standard_support_ends"], "not-a-date");
  EXPECT_EQ(LcRoot("VERSION_CODENAME=yakkety").reply(lc_day(2026, 6, 1))["data"]["advice"],
            "Support dates could not be determined.");
}

// Debian reads Debian's own table, named by os-release's ID or ID_LIKE, with
// its own columns: Debian LTS is its extended support, no server dates, no
// release marked LTS; the advice names no Ubuntu offer.
TEST(ComplianceLifecycle, TheRunningDistributionsOwnTable) {
  struct Case {
    const char* os_release;
    sys_days today;
    const char* status;
    json days_left, esm_ends;
  } cases[] = {
      {"ID=debian\nVERSION_CODENAME=bookworm\n", lc_day(2025, 6, 10), "supported", 365, "2028-06-30"},
      {"ID=debian\nVERSION_CODENAME=bookworm\n", lc_day(2026, 1, 1), "ending_soon", 160, "2028-06-30"},
      {"ID=raspbian\nID_LIKE=debian\nVERSION_CODENAME=bullseye\n", lc_day(2025, 1, 1), "esm_only", -140,
       "2026-08-31"},
      {"ID=\"debian\"\nVERSION_CODENAME=trixie\n", lc_day(2026, 1, 1), "unknown", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    zorq_test::TempDir dir;
    zorq_test::write_file(dir.path / "etc/os-release", c.os_release);
    zorq_test::write_file(dir.path / "usr/share/distro-info/debian.csv",
                          zorq_test::read_file(zorq_test::fixture("compliance/lifecycle/debian.csv")));
    // Ubuntu's table lies beside Debian's on purpose, so the source check below shows that a
    // choice was made and not just that one file was found.
    zorq_test::write_file(dir.path / "usr/share/distro-info/ubuntu.csv",
                          zorq_test::read_file(zorq_test::fixture("compliance/lifecycle/ubuntu.csv")));
    const json e = lc_reply(dir.path, c.today);
    ASSERT_EQ(e["_availability"]["status"], "available") << c.os_release << e;
    const json& d = e["data"];
    EXPECT_EQ(d["source"], "/usr/share/distro-info/debian.csv") << c.os_release;
    EXPECT_EQ(d["status"], c.status) << c.os_release;
    EXPECT_EQ(d["days_left"], c.days_left) << c.os_release;
    EXPECT_EQ(d["esm_ends"], c.esm_ends) << c.os_release;
    EXPECT_EQ(d["server_support_ends"], nullptr) << c.os_release;
    EXPECT_EQ(d["lts"], false) << c.os_release;
    EXPECT_EQ(d["latest_lts"], nullptr) << c.os_release;
    EXPECT_EQ(d["advice"].get<std::string>().find("Ubuntu"), std::string::npos) << d["advice"];
  }
}

TEST(ComplianceLifecycle, MissingAndUnlisted) {
  const std::string why = "; the file may be outdated.";
  struct Case {
    const char* os_line;
    const char* codename;
  };
  // Debian's code name, a five-field line's series, and no code name at all.
  for (const Case& c : {Case{"VERSION_CODENAME=bookworm", "bookworm"}, Case{"VERSION_CODENAME=fivef", "fivef"},
                        Case{"ID=ubuntu", ""}}) {
    LcRoot r(c.os_line);
    const json e = r.reply(lc_day(2026, 6, 1));
    EXPECT_EQ(e["_availability"]["status"], "partial") << c.os_line;
    EXPECT_EQ(e["_availability"]["reason"],
              std::string("Release '") + c.codename + "' is not listed in /usr/share/distro-info/ubuntu.csv" + why);
    EXPECT_EQ(e["data"], json({{"codename", c.codename}}));
  }
  // A row with an empty series is no match for a missing code name.
  LcRoot empty("ID=ubuntu");
  // The third field is the series that the code name is matched against. It is empty here and so
  // is the missing code name, and a plain comparison would take the two as equal.
  empty.put_table("h\n1,x,,2020-01-01,2020-01-01,2030-01-01\n");
  EXPECT_EQ(empty.reply(lc_day(2026, 6, 1))["_availability"]["status"], "partial");

  LcRoot none("VERSION_CODENAME=noble", false);
  // Without a table the reply still names the code name, since that comes from os-release alone.
  const json e = none.reply(lc_day(2026, 6, 1));
  EXPECT_EQ(e["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(e["_availability"]["reason"],
            "Support dates need the distro-info-data package (sudo apt install distro-info-data).");
  EXPECT_EQ(e["data"], json({{"codename", "noble"}}));
  // A folder in the table's place reads as missing too.
  fs::create_directories(none.dir.path / "usr/share/distro-info/ubuntu.csv");
  EXPECT_EQ(none.reply(lc_day(2026, 6, 1))["_availability"]["status"], "missing_dependency");
}

TEST(ComplianceLifecycle, HostileTables) {
  LcRoot r("VERSION_CODENAME=noble");
  const std::string table = zorq_test::read_file(zorq_test::fixture("compliance/lifecycle/ubuntu.csv"));
  const json plain = r.reply(lc_day(2026, 6, 1))["data"];

  // CR LF line ends read the same.
  std::string crlf;
  for (char ch : table) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  r.put_table(crlf);
  json d = r.reply(lc_day(2026, 6, 1))["data"];
  // Rewriting the table changes its modification time, so this one key may differ between the two
  // replies; all the others must be equal.
  d.erase("source_updated");
  json p = plain;
  p.erase("source_updated");
  EXPECT_EQ(d, p);

  // The header is never a row, even when it names the release.
  r.put_table("1 LTS,Header,noble,2020-01-01,2020-01-01,2030-01-01\n");
  EXPECT_EQ(r.reply(lc_day(2026, 6, 1))["_availability"]["status"], "partial");

  // 10,000 columns, empty fields, invalid UTF-8 in the name.
  std::string wide = "h\n24.04 LTS,N\xff,noble,,2024-04-25,2029-05-31";
  for (int i = 0; i < 10000; ++i) wide += ",";
  r.put_table(wide + "\n");
  d = r.reply(lc_day(2026, 6, 1))["data"];
  // The invalid byte becomes U+FFFD, the replacement character, since JSON text has to be valid
  // UTF-8.
  EXPECT_EQ(d["series_name"], "N\xEF\xBF\xBD");
  EXPECT_EQ(d["days_left"], 1095);
  EXPECT_EQ(d["server_support_ends"], nullptr);
  EXPECT_EQ(d["esm_ends"], nullptr);
  EXPECT_EQ(d["status"], "supported");
  EXPECT_EQ(d["latest_lts"]["codename"], "noble");

  // An empty table is still a table: the release counts as unlisted, not the package as missing.
  r.put_table("");
  EXPECT_EQ(r.reply(lc_day(2026, 6, 1))["_availability"]["status"], "partial");
}

TEST(ComplianceLifecycle, SourceTimeKeepsItsFraction) {
  // The expected texts end in +00:00, so the zone has to be fixed for as long as replies are made.
  zorq_test::ScopedTimeZone tz("UTC");
  LcRoot r("VERSION_CODENAME=noble");
  const auto table = r.dir.path / "usr/share/distro-info/ubuntu.csv";
  struct Case {
    long nanos;
    const char* want;
  };
  // The fraction is written in groups of three digits, as many as it takes to lose nothing: none
  // for 0, three for 250000000 ns, six for 250000 ns and nine for 7 ns.
  for (const Case& c : {Case{0, "2023-11-14T22:13:20+00:00"}, Case{250000000, "2023-11-14T22:13:20.250+00:00"},
                        Case{250000, "2023-11-14T22:13:20.000250+00:00"},
                        Case{7, "2023-11-14T22:13:20.000000007+00:00"}}) {
    const struct timespec times[2] = {{1700000000, c.nanos}, {1700000000, c.nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, table.c_str(), times, 0), 0);
    EXPECT_EQ(r.reply(lc_day(2026, 6, 1))["data"]["source_updated"], c.want);
  }
}

// Random tables never crash the reader; every row it keeps has six fields or more.
TEST(ComplianceLifecycle, RandomTables) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 rng(123);
  // The comma appears three times to be drawn more often; otherwise few lines would reach six
  // fields and the checks below would seldom run.
  const std::string alphabet = "0123456789-,,,\n\r LTSnoble\xff";
  for (int round = 0; round < 2000; ++round) {
    const std::string text = zorq_test::random_text(rng, alphabet, 300);
    for (const auto& row : compliance::release_rows(text)) {
      EXPECT_GE(row.size(), 6u);
      for (auto f : row) (void)compliance::release_date(f);
    }
  }
}

}  // namespace
