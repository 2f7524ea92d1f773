/*
 * Checks the system overview from the bottom up: first the parsers on literal text, then the whole
 * reply, then the same reply through the query registry and the built program. Most overview tests
 * join a fixture root, which stands in for the machine's files, with a folder of fake tools.
 * Session and desktop values come from the process environment instead, so tests set or clear
 * those variables before they call overview. ZORQ_TEST_SESSION tells the fake loginctl which
 * session id to answer for. The last test counts tool runs to show which facts are kept between
 * calls.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/system/overview.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace fs = std::filesystem;
namespace sys = modules::system;
using core::json;
using zorq_test::fixture;

namespace {

using zorq_test::ScopedEnv;

// The offset must be numeric, so a trailing "Z" fails, and a fraction has exactly 3, 6 or 9 digits
// or is left out.
const std::regex kRfc3339(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d$)");

}  // namespace

// Lines split at their first "=", and only double quotes are stripped from values. A root without
// the file gives an empty map rather than an error, which overview later turns into nulls.
TEST(SystemOsRelease, FollowsTheLineRules) {
  auto os = sys::os_release(core::Host{.root = fixture("system/uefi")});
  EXPECT_EQ(os.at("PRETTY_NAME"), "Ubuntu 24.04.1 LTS");
  EXPECT_EQ(os.at("VERSION_ID"), "24.04.1");                            // the last of a repeated key
  EXPECT_EQ(os.at("VERSION_CODENAME"), "noble");                         // unquoted
  EXPECT_EQ(os.at("HOME_URL"), "https://www.ubuntu.com/");               // two pairs of quotes go
  EXPECT_EQ(os.at("SUPPORT_URL"), "'https://help.ubuntu.com/'");         // single quotes stay
  EXPECT_EQ(os.at("BUG_REPORT_URL"), "https://bugs.launchpad.net/ubuntu/?a=b");  // a further "=" kept
  EXPECT_EQ(os.at(" SPACED "), "kept");                                  // the key untrimmed
  EXPECT_EQ(os.size(), 9u);                                              // the comment line skipped

  EXPECT_TRUE(sys::os_release(core::Host{.root = fixture("system/nowhere")}).empty());
}

// The first word must be a number as a whole: "12abc" gives 0, not 12. "inf" does parse, to
// infinity, so boot_time has to cope with an infinite uptime, as its own test checks. An
// unreadable or missing source also reads as 0.
TEST(SystemUptime, TakesTheFirstNumber) {
  struct Case {
    const char* text;
    double secs;
  } cases[] = {
      {"12345.67 98765.43", 12345.67}, {"  7 1", 7.0}, {"3.5\t9", 3.5}, {"", 0.0},
      {"abc 5", 0.0},                  {"12abc 4", 0.0}, {"-", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(sys::parse_uptime(c.text), c.secs) << c.text;
  EXPECT_TRUE(std::isinf(sys::parse_uptime("inf 1")));

  EXPECT_DOUBLE_EQ(sys::uptime_secs(core::Host{.root = fixture("system/uefi")}), 12345.67);
  EXPECT_DOUBLE_EQ(sys::uptime_secs(core::Host{.root = fixture("system/legacy")}), 0.0);
  EXPECT_DOUBLE_EQ(sys::uptime_secs(core::Host{.root = fixture("system/nowhere")}), 0.0);
}

// The first line that starts with "model name" settles the result, even when it is unusable:
// without a colon it gives nullopt although a good line follows. The value ends at a second colon,
// so "Model: with a colon" becomes "Model". An empty value is "" and not nullopt.
TEST(SystemCpuModel, FirstModelNameLineOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> model;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: AMD Ryzen 7 5800U  \nmodel name\t: other\n", "AMD Ryzen 7 5800U"},
      {"model name\t: Model: with a colon\n", "Model"},
      {"model name\t:\n", ""},
      {"model name without colon\nmodel name\t: later\n", std::nullopt},
      {"Model name\t: wrong case\ncpu model\t: R4000\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::parse_cpu_model(c.text), c.model) << c.text;
}

// Each line splits at its first "=", so "Remote=a=b" keeps "a=b"; a line without one is dropped
// and a repeated key keeps its last value, here Id 3. Values are not trimmed. The name order comes
// from the JSON object, which sorts its keys.
TEST(SystemSession, PropertiesInNameOrderAsPrinted) {
  json s = sys::parse_session("Type=x11\nId=2\nno equals here\nTimestamp= Mon 2024-09-02 08:00:01 CEST \nId=3\n"
                              "Remote=a=b\n");
  EXPECT_EQ(s.dump(), R"({"Id":"3","Remote":"a=b","Timestamp":" Mon 2024-09-02 08:00:01 CEST ","Type":"x11"})");
  EXPECT_EQ(sys::parse_session("").dump(), "{}");
}

// The uptime is cut to whole seconds before it is subtracted: 08:00:10.250 less 10.9 s is
// 08:00:00.250, and -5.5 moves the time 5 s forward. NaN counts as 0. The zone is pinned because
// the text carries the local offset. Among the extreme values, 9.1e9 s still fits a 64-bit count
// of nanoseconds (about 9.22e9 s), but adding it to a present-day clock does not.
TEST(SystemBootTime, WholeSecondsBeforeNowKeepingTheClocksFraction) {
  zorq_test::ScopedTimeZone tz("UTC");
  using namespace std::chrono;
  // 2024-09-02T08:00:10Z
  const sys_seconds base{seconds(1725264010)};
  struct Case {
    system_clock::time_point now;
    double uptime;
    const char* text;
  } cases[] = {
      {base + milliseconds(250), 10.9, "2024-09-02T08:00:00.250+00:00"},
      {base, 10.0, "2024-09-02T08:00:00+00:00"},
      {base + microseconds(250), 0.0, "2024-09-02T08:00:10.000250+00:00"},
      {base + nanoseconds(1), 0.0, "2024-09-02T08:00:10.000000001+00:00"},
      {base, std::nan(""), "2024-09-02T08:00:10+00:00"},
      {base, -5.5, "2024-09-02T08:00:15+00:00"},
      {base, 86400.0 * 2, "2024-08-31T08:00:10+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::boot_time(c.uptime, c.now), c.text) << c.uptime;
  // Absurd readings neither wrap round nor fail.
  // (The sanitizer build checks that no step overflows on the way.)
  for (double v : {double(INFINITY), -double(INFINITY), 1e300, -1e300, 9.1e9, -9.1e9})
    EXPECT_FALSE(sys::boot_time(v, base).empty()) << v;
}

TEST(SystemOverview, ReadsEveryMemberFromItsSource) {
  // A null value leaves the variable unset, so the login session of whoever runs the test cannot
  // leak into the reply.
  ScopedEnv id("XDG_SESSION_ID", nullptr);
  ScopedEnv expect("ZORQ_TEST_SESSION", nullptr);
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  ScopedEnv type("XDG_SESSION_TYPE", nullptr);

  json reply = sys::overview(zorq_test::tools_host({fixture("system/tools")}, fixture("system/uefi"))).value;
  EXPECT_EQ(reply["_availability"], json({{"status", "available"}}));
  const json& d = reply["data"];
  std::vector<std::string> keys;
  // Iteration is in key order, so the expected names are listed alphabetically. A new member has
  // to be added there, and to the size of 25 that two later tests check.
  for (auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"arch", "bios_date", "bios_vendor", "bios_version", "board",
                                            "board_vendor", "boot_time", "codename", "cpu_model", "cpu_threads",
                                            "desktop", "firmware", "hostname", "kernel", "kernel_version", "os",
                                            "product", "product_version", "session", "session_type",
                                            "uptime_secs", "user", "vendor", "version", "virtualization"}));
  EXPECT_EQ(d["hostname"], "orvan-test-host");
  EXPECT_EQ(d["kernel"], "6.8.0-45-generic");
  EXPECT_EQ(d["kernel_version"], "#45-Ubuntu SMP PREEMPT_DYNAMIC Fri Aug 30 12:02:04 UTC 2024");
  EXPECT_EQ(d["os"], "Ubuntu 24.04.1 LTS");
  EXPECT_EQ(d["version"], "24.04.1");
  EXPECT_EQ(d["codename"], "noble");
  EXPECT_EQ(d["cpu_model"], "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
  EXPECT_EQ(d["cpu_threads"], 2);  // its cpuinfo's, not this machine's
  EXPECT_DOUBLE_EQ(d["uptime_secs"].get<double>(), 12345.67);
  // The boot time is worked out from the real clock, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(d["boot_time"].get<std::string>(), kRfc3339)) << d["boot_time"];
  EXPECT_EQ(d["desktop"], "ubuntu:GNOME");
  // This comes from the environment alone: it stays null although loginctl reports Type "wayland"
  // just below.
  EXPECT_TRUE(d["session_type"].is_null());
  // loginctl was asked for the session "auto".
  EXPECT_EQ(d["session"].dump(),
            R"({"Desktop":"ubuntu","Id":"c3","Remote":"no","Seat":"seat0","Timestamp":"Mon 2024-09-02 08:00:01 CEST","Type":"wayland"})");
  EXPECT_EQ(d["vendor"], "LENOVO");
  EXPECT_EQ(d["product"], "20XW004XGE");
  EXPECT_EQ(d["product_version"], "ThinkPad X1 Carbon Gen 9");
  EXPECT_EQ(d["board_vendor"], "LENOVO");
  EXPECT_EQ(d["board"], "20XW004XGE");
  EXPECT_EQ(d["bios_vendor"], "LENOVO");
  EXPECT_EQ(d["bios_version"], "N32ET86W (1.62 )");
  EXPECT_TRUE(d["bios_date"].is_null());  // blank after trimming
  EXPECT_EQ(d["firmware"], "UEFI");
  EXPECT_EQ(d["virtualization"], "kvm");  // trimmed
  // Both depend on the machine and account running the test, so only their type is fixed.
  EXPECT_TRUE(d["arch"].is_string());
  EXPECT_TRUE(d["user"].is_string());
}

TEST(SystemOverview, AsksLoginctlForTheSessionOfTheEnvironment) {
  const core::Host host = zorq_test::tools_host({fixture("system/tools")}, fixture("system/uefi"));
  {
    ScopedEnv id("XDG_SESSION_ID", "7");
    ScopedEnv expect("ZORQ_TEST_SESSION", "7");
    // The fake answers with its one fixed session, so the Id is "c3" whatever id was asked for.
    // What counts is that it answered at all, which needs the ids to agree.
    EXPECT_EQ(sys::overview(host).value["data"]["session"]["Id"], "c3");
  }
  {
    // The fake answers only "auto": another id shows it was passed on.
    ScopedEnv id("XDG_SESSION_ID", "7");
    ScopedEnv expect("ZORQ_TEST_SESSION", nullptr);
    // A loginctl that does not know the session leaves an empty object, not null and not an error.
    EXPECT_EQ(sys::overview(host).value["data"]["session"], json::object());
  }
}

TEST(SystemOverview, AMachineWithoutItsSourcesGivesNullsNotErrors) {
  // loginctl that prints nothing, no systemd-detect-virt.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "\xff\xfe");  // not valid Unicode
  json reply = sys::overview(zorq_test::tools_host({fixture("system/tools-silent")}, fixture("system/legacy"))).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  // Members never drop out of the reply: a value that cannot be read stays as a key with null.
  EXPECT_EQ(d.size(), 25u);
  for (const char* k : {"hostname", "kernel", "kernel_version", "os", "version", "codename", "cpu_model", "vendor",
                        "product", "product_version", "board_vendor", "board", "bios_vendor", "bios_version",
                        "bios_date", "desktop"})
    EXPECT_TRUE(d[k].is_null()) << k;
  EXPECT_EQ(d["firmware"], "BIOS (legacy)");
  EXPECT_EQ(d["session"], json::object());
  // The two tool-backed members are empty rather than null when their tool gives nothing: "" here
  // and {} for the session.
  EXPECT_EQ(d["virtualization"], "");
  EXPECT_DOUBLE_EQ(d["uptime_secs"].get<double>(), 0.0);

  // No tools at all.
  json bare = sys::overview(zorq_test::tools_host({}, fixture("system/nowhere"))).value["data"];
  EXPECT_EQ(bare["session"], json::object());
  EXPECT_EQ(bare["virtualization"], "");
  // Without a cpuinfo to count from, the thread count falls back to 1 rather than 0.
  EXPECT_EQ(bare["cpu_threads"], 1);
}

// The query takes no host, so it reads the machine the test runs on; only the status and the
// number of members are the same everywhere.
TEST(SystemOverview, AnsweredByTheRegistryAndTheCommandLine) {
  auto r = app::query("system.overview", nullptr);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["_availability"]["status"], "available");
  EXPECT_EQ((*r)["data"].size(), 25u);

  // The real machine (CI: a container without systemd) answers too.
  zorq_test::TempDir t;
  // The program is a separate process, so it is given its own home, config and data folders
  // instead of the user's.
  auto run = zorq_test::run_program({"--query", "system.overview"},
                                    {"HOME=" + t.path.string(), "ZORQ_CONFIG_DIR=" + (t.path / "c").string(),
                                     "ZORQ_DATA_DIR=" + (t.path / "d").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  json out = json::parse(run.out);
  EXPECT_EQ(out["_availability"]["status"], "available");
  auto host = core::util::read_trimmed("/proc/sys/kernel/hostname");
  EXPECT_EQ(out["data"]["hostname"], host ? json(*host) : json(nullptr));
}

// Virtualization is kept per boot id and the session per boot and session id. The run log shows
// it: 2 runs at first, still 2 on a repeat, 3 after a change of session, 5 after a change of boot.
TEST(SystemOverview, AsksBootFactsOncePerBootAndSessionFactsOncePerSession) {
  zorq_test::TempDir t;
  ScopedEnv data("ZORQ_DATA_DIR", (t.path / "data").c_str());
  ScopedEnv id("XDG_SESSION_ID", nullptr);
  ScopedEnv expect("ZORQ_TEST_SESSION", nullptr);
  const fs::path root = t.path / "root";
  const fs::path boot = root / "proc/sys/kernel/random/boot_id";
  zorq_test::write_file(boot, "1111\n");
  // Each tool notes its run, then answers as the fixture's do.
  const fs::path tools = t.path / "tools";
  const fs::path runs = t.path / "runs";
  for (const char* tool : {"systemd-detect-virt", "loginctl"}) {
    // The wrapper logs its name, then execs the fixture's tool with the same arguments, so answer
    // and exit code stay those of the fixture.
    zorq_test::write_file(tools / tool, fmt::format("#!/bin/sh\necho {} >> '{}'\nexec '{}' \"$@\"\n", tool,
                                                    runs.string(), fixture("system/tools").string() + "/" + tool));
    fs::permissions(tools / tool, fs::perms::owner_all);
  }
  const core::Host host = zorq_test::tools_host({tools}, root);
  auto ran = [&] {
    const std::string text = core::util::read_file(runs).value_or("");
    std::vector<std::string> out;
    for (auto line : core::util::split_lines(text)) out.emplace_back(line);
    return out;
  };
  // Only the two kept members are compared. The whole reply would differ between calls, since the
  // boot time follows the clock.
  auto overview = [&] {
    json d = sys::overview(host).value["data"];
    return json{{"session", d["session"]}, {"virtualization", d["virtualization"]}};
  };

  json first = overview();
  EXPECT_EQ(first["virtualization"], "kvm");
  EXPECT_EQ(first["session"]["Id"], "c3");
  EXPECT_EQ(overview(), first);
  EXPECT_EQ(ran(), (std::vector<std::string>{"loginctl", "systemd-detect-virt"}));

  // Another login asks for its session again; the boot's facts stay.
  {
    ScopedEnv other("XDG_SESSION_ID", "7");
    ScopedEnv answer("ZORQ_TEST_SESSION", "7");
    EXPECT_EQ(overview()["virtualization"], "kvm");
  }
  EXPECT_EQ(ran().size(), 3u);
  EXPECT_EQ(ran().back(), "loginctl");

  // A new boot asks for both again.
  zorq_test::write_file(boot, "2222\n");
  // XDG_SESSION_ID is unset again here, so the session is the first one; the new boot id alone
  // forces both tools to run.
  EXPECT_EQ(overview(), first);
  EXPECT_EQ(ran().size(), 5u);
}
