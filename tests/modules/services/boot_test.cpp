// Boot timing: the duration, blame and phase parsers, the hints, the report
// built from captured systemd-analyze and journalctl outputs, and the reply
// when the tools fail.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/boot.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

std::string svb_fixture(const std::string& name) {
  return zorq_test::read_file(zorq_test::fixture("services/systemd/" + name));
}

// Builds the list with the oldest boot first and the current one, index 0, last: for n = 3 the
// indexes are -2, -1 and 0.
json svb_boots(int n) {
  json all = json::array();
  for (int i = 0; i < n; ++i) all.push_back(json{{"index", i - n + 1}, {"boot_id", std::to_string(i)}});
  return all;
}

}  // namespace

TEST(ServicesBoot, Durations) {
  // The parts of a duration are added up, so "1min 2.345s" is 60000 + 2345 = 62345 ms. A number
  // without a unit adds nothing: "5" is 0 and "5s 7" stays 5000. A blank between number and unit
  // breaks the pair, "1m" is not a minute, and a number with two points counts as 0. Microseconds
  // may be written with "u" or with the micro sign.
  struct Case {
    const char* text;
    double ms;
  } cases[] = {
      {"1min 2.345s", 62345}, {"523ms", 523}, {"12.5s", 12500}, {"850us", 0.85}, {"850\u00B5s", 0.85},
      {"2d 3h", 3 * 3600000.0}, {"1h 2min 3s", 3723000}, {"5", 0}, {"1.2.3s", 0}, {"", 0},
      {"s", 0}, {"  ", 0}, {"5s 7", 5000}, {"3.5min", 210000}, {"1m", 0}, {"2 s", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(services::duration_ms(c.text), c.ms) << c.text;
}

TEST(ServicesBoot, BlameRows) {
  // The last word is the unit and everything before it is the time, which may itself contain
  // blanks, as in the "1min 2.345s" row. The time keeps its original text next to the parsed
  // milliseconds.
  EXPECT_EQ(services::blame_row("   12.345s NetworkManager-wait-online.service"),
            (json{{"unit", "NetworkManager-wait-online.service"}, {"time", "12.345s"}, {"ms", 12345.0}}));
  EXPECT_EQ(services::blame_row("1min 2.345s plymouth-quit-wait.service"),
            (json{{"unit", "plymouth-quit-wait.service"}, {"time", "1min 2.345s"}, {"ms", 62345.0}}));
  // A single word has no time in front of a unit, so there is no row.
  EXPECT_EQ(services::blame_row("nounitline"), std::nullopt);
  EXPECT_EQ(services::blame_row("   "), std::nullopt);
  EXPECT_EQ(services::blame_row("\tx\ty "), std::nullopt);
}

TEST(ServicesBoot, PhasesReadTheWholeSpan) {
  // The userspace time is over a minute, so it is written in more than one word. Reading just the
  // word before the bracket would lose the minutes.
  EXPECT_EQ(services::boot_phases(svb_fixture("time.txt")),
            (json{{"firmware", 4535.0}, {"loader", 3262.0}, {"kernel", 2114.0}, {"userspace", 63000.0}}));
  // The total after "=" has no name in brackets and so adds no phase.
  EXPECT_EQ(services::boot_phases("Startup finished in 1.2s (initrd) + 14.456s (userspace) = 15.6s"),
            (json{{"initrd", 1200.0}, {"userspace", 14456.0}}));
  // A phase named twice keeps the later value, 2000, and not the sum. A missing closing bracket in
  // the next case still gives the phase.
  EXPECT_EQ(services::boot_phases("Startup finished in 1s (kernel) + 2s (kernel)"), (json{{"kernel", 2000.0}}));
  EXPECT_EQ(services::boot_phases("Startup finished in 1s (kernel"), (json{{"kernel", 1000.0}}));
  EXPECT_EQ(services::boot_phases(""), json::object());
  EXPECT_EQ(services::boot_phases("no groups here + none"), json::object());
}

TEST(ServicesBoot, Hints) {
  // Only the beginning of each hint is compared, so the rest of the wording can change freely.
  // "Docker.service" gets the general hint because unit names are matched with their letter case.
  struct Case {
    const char* unit;
    const char* starts;
  } cases[] = {
      {"NetworkManager-wait-online.service", "Waits for network"},
      {"systemd-networkd-wait-online.service", "Waits for network"},
      {"plymouth-quit-wait.service", "Boot splash"},
      {"snapd.seeded.service", "Snap seeding"},
      {"apt-daily-upgrade.service", "Package index"},
      {"docker.service", "Consider socket"},
      {"containerd.service", "Consider socket"},
      {"Docker.service", "Check this service"},
      {"cups.service", "Check this service"},
  };
  for (const auto& c : cases) EXPECT_TRUE(services::slow_unit_hint(c.unit).starts_with(c.starts)) << c.unit;
}

TEST(ServicesBoot, ReportFromCapturedOutputs) {
  services::BootOutputs out{svb_fixture("time.txt"), svb_fixture("blame.txt"), svb_fixture("critical-chain.txt"),
                            svb_boots(25).dump()};
  const json r = services::boot_report(out);
  EXPECT_EQ(r["summary"].get<std::string>().substr(0, 20), "Startup finished in ");
  EXPECT_EQ(r["summary"].get<std::string>().back(), '.');
  EXPECT_EQ(r["critical_chain"], svb_fixture("critical-chain.txt"));
  ASSERT_EQ(r["blame"].size(), 7u);  // the line without a blank gives none
  // 3.2 microseconds are 0.0032 ms; the time text keeps its micro sign.
  EXPECT_EQ(r["blame"][6], (json{{"unit", "containerd.service"}, {"time", "3.2\u00B5s"}, {"ms", 0.0032}}));
  // 5s is not slow, 5.001s is.
  json slow_units = json::array();
  for (const auto& s : r["slow_units"]) slow_units.push_back(s["unit"]);
  EXPECT_EQ(slow_units, json::parse(R"(["NetworkManager-wait-online.service","plymouth-quit-wait.service","snapd.seeded.service"])"));
  EXPECT_EQ(r["slow_units"][0]["time"], "12.345s");
  // Of the 25 boots, which come oldest first, the ten newest are kept and turned round, so the
  // list runs from 0 down to -9.
  ASSERT_EQ(r["boots"].size(), 10u);
  EXPECT_EQ(r["boots"][0]["index"], 0);
  EXPECT_EQ(r["boots"][9]["index"], -9);

  out.boots = svb_boots(3).dump();
  std::string blame;
  // All 60 units take 6 s, above the 5 s limit, so the 40 entries in each list below come from the
  // cap and not from the filter.
  for (int i = 0; i < 60; ++i) blame += "6s unit" + std::to_string(i) + ".service\n";
  out.blame = blame;
  const json r2 = services::boot_report(out);
  EXPECT_EQ(r2["blame"].size(), 40u);
  EXPECT_EQ(r2["slow_units"].size(), 40u);
  // With fewer than ten boots, all are kept, and the current one still comes first.
  EXPECT_EQ(r2["boots"][0]["index"], 0);
  EXPECT_EQ(r2["boots"].size(), 3u);

  // "{}" is valid JSON but not a list, and "[1] [2]" has text after the first value. An unusable
  // boot list empties only that part; the report is still built.
  for (const char* bad : {"{}", "not json", "[1] [2]", ""}) {
    out.boots = bad;
    EXPECT_EQ(services::boot_report(out)["boots"], json::array()) << bad;
  }
}

// No timing is no boot report: an empty chart and "no unit took longer than
// 5 s" would read as a measured, quick boot.
TEST(ServicesBoot, FailingToolsAnswerTheirReason) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The message goes to stderr, where the reply takes its details from. The quote sequence closes
  // the shell string, adds one apostrophe and opens the string again.
  tools.add("systemd-analyze",
            "echo 'System has not been booted with systemd as init system (PID 1). Can'\\''t operate.' >&2\nexit 1\n");
  const json reply = services::boot(tools.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "unsupported");
  // The reason joins a plain sentence, a line break and "Details: " with the tool's own message.
  EXPECT_EQ(reply["_availability"]["reason"],
            "This system does not run systemd, so start-up times cannot be measured\nDetails: System has not been "
            "booted with systemd as init system (PID 1). Can't operate.");
  EXPECT_TRUE(reply["data"].is_null()) << reply;
  // Nothing else is asked once the timing is known to be missing.
  EXPECT_EQ(tools.calls(), "systemd-analyze time\n");

  // With no tool at all the status differs from that of a tool which ran and failed, but the data
  // is null in both cases.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  const json missing = services::boot(none.host()).value;
  EXPECT_EQ(missing["_availability"]["status"], "missing_dependency");
  EXPECT_TRUE(missing["data"].is_null()) << missing;
}
