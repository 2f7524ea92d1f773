// Issue detection from source replies, the advice table, the repair history
// over a real history file and the text report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "features/diagnostics/issues.hpp"
#include "features/diagnostics/report.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

// Wraps data in the envelope that the source queries answer with, so the tests can state just the
// part that matters.
json is_reply(json data) { return json{{"_availability", {{"status", "available"}}}, {"data", std::move(data)}}; }

// Joins area, severity and title into one string per issue and keeps their order, since the order
// of the sources is part of what is tested.
std::vector<std::string> is_titles(const json& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i["area"].get<std::string>() + "|" + i["severity"].get<std::string>() + "|" + i["title"].get<std::string>());
  return out;
}

TEST(IsDetection, NothingWrongGivesNoIssues) {
  diagnostics::IssueSources s;
  s.failed = is_reply(json::array());
  s.storage_errors = is_reply({{"kernel_messages", json::array()}});
  // An audit text made only of white space counts as no text.
  s.failed_installs = is_reply({{"dpkg_audit", " \n\t\n"}, {"half_installed", json::array()}});
  s.crashes = is_reply({{"apport_reports", json::array()}, {"oom_kills", json::array()}, {"kernel_oops_panics", json::array()}});
  // The last value without an issue; the next test uses 6, which gives one.
  s.network_warnings = 5;
  EXPECT_EQ(diagnostics::issues_from(s), json::array());
  // Replies of other shapes count as empty.
  diagnostics::IssueSources odd;
  odd.failed = json("text");
  // A string where a list belongs must not be counted, not even by its length.
  odd.storage_errors = is_reply({{"kernel_messages", "3"}});
  odd.failed_installs = is_reply(json::array());
  // An object with one member is not a list with one report, so no crash issue may come from it.
  odd.crashes = json{{"data", {{"apport_reports", {{"a", 1}}}}}};
  EXPECT_EQ(diagnostics::issues_from(odd), json::array());
}

TEST(IsDetection, EverySourceInOrderWithItsThresholds) {
  diagnostics::IssueSources s;
  // The second unit has no result and the third element is not an object. Both still give an
  // issue, with a null detail for the former and an empty name for the latter, so no failed unit
  // is lost from the count.
  s.failed = is_reply(json::array({{{"unit", "a.service"}, {"result", "Result=exit-code"}}, {{"unit", "b.service"}}, json(7)}));
  // One above the limit of 50, so the severity rises from "info" to "warning".
  s.boot_errors = 51;
  s.storage_errors = is_reply({{"kernel_messages", json::array({"x", "y"})}});
  // A count of 1 needs the singular "warning" in the title.
  s.hardware_lines = 1;
  s.network_warnings = 6;
  // The audit text is empty here, so the half-installed list alone has to raise the packages
  // issue.
  s.failed_installs = is_reply({{"dpkg_audit", ""}, {"half_installed", json::array({"p"})}});
  s.crashes = is_reply({{"apport_reports", json::array({1, 2, 3})}, {"oom_kills", json::array({1})},
                        {"kernel_oops_panics", json::array({1})}});
  auto got = diagnostics::issues_from(s);
  // The order is fixed by source and not by severity: the critical storage issue stays behind the
  // boot warning, and the critical kernel issue comes last.
  std::vector<std::string> want = {
      "services|warning|Failed unit a.service",
      "services|warning|Failed unit b.service",
      "services|warning|Failed unit ",
      "boot|warning|51 error-level messages this boot",
      "storage|critical|2 storage error messages in the kernel log",
      "hardware|warning|1 hardware warning this boot (MCE/thermal)",
      "network|info|6 NetworkManager warnings this boot",
      "packages|warning|Package installation problems detected",
      "crashes|info|3 application crash reports",
      "memory|warning|Processes were killed due to low memory (OOM) in the last 30 days",
      "kernel|critical|Kernel oops/panic messages found",
  };
  EXPECT_EQ(is_titles(got), want);
  EXPECT_EQ(got[0]["detail"], "Result=exit-code");
  EXPECT_TRUE(got[1]["detail"].is_null());
  EXPECT_EQ(got[3]["detail"], "See Logs → Boot");
  // Object keys are kept sorted, so the dump is stable. It pins the exact set of members and shows
  // that the arrow is written as it is and not escaped.
  EXPECT_EQ(got[3].dump(), R"({"area":"boot","detail":"See Logs → Boot","severity":"warning","title":"51 error-level messages this boot"})");

  // 50 lines are still "info"; an audit text alone is one packages issue.
  diagnostics::IssueSources t;
  // Exactly at the limit, which still counts as "info".
  t.boot_errors = 50;
  // Both signs are present at once and must give one issue, not two.
  t.failed_installs = is_reply({{"dpkg_audit", "The following packages are only half configured"}, {"half_installed", json::array({"p"})}});
  EXPECT_EQ(is_titles(diagnostics::issues_from(t)),
            (std::vector<std::string>{"boot|info|50 error-level messages this boot",
                                      "packages|warning|Package installation problems detected"}));
}

TEST(IsDetection, JournalLinesAreCountedAndFailuresCountZero) {
  // The counter runs "journalctl": here a fake one in a private folder.
  zorq_test::TempDir bin;
  // Called with "fail" it writes to standard error and exits 1. Otherwise printf turns the escapes
  // into "one", "two", an empty line and "three" without a final line end.
  zorq_test::write_file(bin.path / "journalctl",
                        "#!/bin/sh\n[ \"$1\" = fail ] && { echo boom >&2; exit 1; }\nprintf 'one\\ntwo\\n\\nthree'\n");
  // A newly written file is not executable, and the fake could not be run without this.
  fs::permissions(bin.path / "journalctl", fs::perms::owner_all);
  const core::Host host = zorq_test::tools_host({bin.path});
  // The empty line and the last line without a line end both count, which makes 4.
  EXPECT_EQ(diagnostics::journal_line_count(host, {"-b"}), 4u);
  EXPECT_EQ(diagnostics::journal_line_count(host, {"fail"}), 0u);
  // A command that cannot be found counts as zero, the same as one that fails, so a broken journal
  // does not invent issues.
  EXPECT_EQ(diagnostics::journal_line_count(zorq_test::tools_host({bin.path / "nothing"}), {"-b"}), 0u);
}

TEST(IsDetection, WithoutAJournalTheEmptyListSaysWhy) {
  // A journalctl that finds nothing, over a root with and without journal files.
  zorq_test::TempDir bin, bare, kept;
  // Succeeds without output, so the counts are zero in both cases below and only the files under
  // the root can make a difference.
  zorq_test::write_file(bin.path / "journalctl", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin.path / "journalctl", fs::perms::owner_all);
  // An empty file is enough: what counts is that a journal file is present, not what it contains.
  zorq_test::write_file(kept.path / "var/log/journal/0123abcd/system.journal", "");
  const std::string none = "No journal files were found: systemd-journald keeps no journal on this system, so boot, "
                           "hardware and network messages were not checked.";
  auto without = diagnostics::issues(zorq_test::tools_host({bin.path}, bare.path)).value;
  // Without journal files zero counts prove nothing, so the reply has to be partial and say which
  // areas were not checked.
  EXPECT_EQ(without["_availability"], json({{"status", "partial"}, {"reason", none}}));
  EXPECT_TRUE(without["data"]["issues"].is_array());
  auto with = diagnostics::issues(zorq_test::tools_host({bin.path}, kept.path)).value;
  // Other sources may be missing on this root too, so another reason is allowed; only the journal
  // one must be absent. The default covers a reply without any reason.
  EXPECT_NE(with["_availability"].value("reason", ""), none);
}

TEST(IsAdvice, ByAreaExactlyWithRepairs) {
  struct Case {
    json issue;
    const char* text;
    json repair;
  };
  // The area alone selects the advice and must match exactly: "Storage" with a capital, an
  // unlisted area such as "boot", a number and a value that is not an object all fall back to the
  // general text without a repair. Three of the areas carry a repair; the kernel one has an empty
  // package list.
  const std::vector<Case> cases = {
      {{{"area", "packages"}, {"title", "t"}, {"severity", "warning"}},
       "Finish interrupted package operations, then repair dependencies.", {{"kind", "dpkg_configure"}}},
      {{{"area", "services"}, {"title", "Failed unit x.service"}},
       "Inspect the failed service's log; restart it or reset its failed state if obsolete.",
       {{"kind", "service"}, {"op", "restart"}}},
      {{{"area", "kernel"}}, "Install pending kernel updates; if it repeats, test RAM and check drivers.",
       {{"kind", "apt_upgrade"}, {"packages", json::array()}}},
      {{{"area", "storage"}}, "Run a SMART check and back up the affected disk.", nullptr},
      {{{"area", "network"}}, "Run the network troubleshooter.", nullptr},
      {{{"area", "memory"}}, "Find memory-heavy processes in Performance.", nullptr},
      {{{"area", "Storage"}}, "Review the related log entries.", nullptr},
      {{{"area", "boot"}}, "Review the related log entries.", nullptr},
      {{{"area", 3}}, "Review the related log entries.", nullptr},
      {json("not an object"), "Review the related log entries.", nullptr},
  };
  for (const auto& c : cases) {
    auto r = diagnostics::recommend_for_issue(c.issue);
    EXPECT_EQ(r["recommendation"], c.text) << c.issue.dump();
    EXPECT_EQ(r["repair_action"], c.repair) << c.issue.dump();
  }
  auto r = diagnostics::recommend_for_issue(json{{"area", "boot"}, {"severity", "info"}});
  // The title is optional: without it "issue" is null, while the severity is passed through.
  EXPECT_TRUE(r["issue"].is_null());
  EXPECT_EQ(r["severity"], "info");
  auto s = diagnostics::recommend_for_issue(json{{"area", "services"}, {"title", "Failed unit x.service"}});
  EXPECT_EQ(s["issue"], "Failed unit x.service");
  // The unit's name appears only in the title. The repair names the operation but no unit, so
  // whoever carries it out has to supply that.
  EXPECT_FALSE(s["repair_action"].contains("unit"));
}

TEST(IsRepairs, OnlyRepairKindsAmongTheNewestThousand) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv data("ZORQ_DATA_DIR", (home.path / "data").c_str());
  // With no history file yet the answer is an empty list and not an error.
  EXPECT_EQ(diagnostics::repair_history(), json::array());
  fs::create_directories(home.path / "data/history");
  // Copying does not create folders, so the history folder has to be made first.
  fs::copy_file(zorq_test::fixture("logs/repairs/operations.jsonl"), home.path / "data/history/operations.jsonl");
  // 200 "fsck" runs first, then 1,000 entries with a repair at 250 and a
  // "service" at every hundred; lines that are not JSON are left out.
  auto got = diagnostics::repair_history();
  std::vector<int> ids;
  for (const auto& e : got) ids.push_back(e["id"].get<int>());
  // Newest first. The 200 oldest entries are of a repair kind as well, but they lie outside the
  // newest thousand and must not appear. Inside it there are ten "service" entries, 300 to 1200,
  // and the one at 250, eleven in all.
  EXPECT_EQ(ids, (std::vector<int>{1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 250}));
  // Entries are returned as they were stored, with the oldest at the end.
  EXPECT_EQ(got.back(), (json{{"action", "dpkg_configure"}, {"id", 250}}));

  // The action alone decides, so an unknown "op" beside it changes nothing.
  for (const char* kind : {"apt_fix_broken", "dpkg_configure", "service", "fsck", "apt_reinstall", "apt_update_index"})
    EXPECT_TRUE(diagnostics::is_repair_entry(json{{"action", kind}, {"op", "anything"}})) << kind;
  // The name has to match in full and in case: a longer name that begins with "service" does not
  // count, nor does a number, a missing action or a value that is not an object.
  for (const json& e : {json{{"action", "service_restart_policy"}}, json{{"action", "Service"}}, json{{"action", 1}},
                        json::object(), json("service")})
    EXPECT_FALSE(diagnostics::is_repair_entry(e)) << e.dump();
}

TEST(IsReport, TextLinesAndEmptyPlaces) {
  // 5400 seconds divided by 3600 gives the "1.5 h" in the text.
  json overview = {{"hostname", "box"}, {"os", "Ubuntu 24.04 LTS"}, {"kernel", "6.8.0"}, {"cpu_model", "Z 1"}, {"uptime_secs", 5400}};
  // The second issue has no severity, so its brackets stay empty while the line is still printed.
  json issues = json::array({{{"severity", "warning"}, {"area", "services"}, {"title", "Failed unit a.service"}},
                             {{"area", "boot"}, {"title", "3 error-level messages this boot"}}});
  json failed = json::array({{{"unit", "a.service"}}, json(1)});
  // The time is passed in as text, which makes the whole report predictable. The failed entry that
  // is not an object keeps its place as a line with an empty name.
  EXPECT_EQ(diagnostics::report_text(overview, issues, failed, "NOW"),
            "Zerlap Orvan diagnostic report\nGenerated: NOW\nHost: box | Ubuntu 24.04 LTS | kernel 6.8.0\nCPU: Z 1\n"
            "Uptime: 1.5 h\n\nIssues:\n- [warning] services: Failed unit a.service\n"
            "- [] boot: 3 error-level messages this boot\n\nFailed units:\n- a.service\n- \n");
  // Missing fields leave their places empty, so the layout of the report does not shift. 1000
  // seconds is 0.277 hours, shown as 0.3, and a floating-point uptime is accepted. Null issues and
  // an object in place of the unit list both read as none.
  EXPECT_EQ(diagnostics::report_text(json{{"hostname", "h"}, {"uptime_secs", 1.0e3}}, nullptr, json::object(), "T"),
            "Zerlap Orvan diagnostic report\nGenerated: T\nHost: h |  | kernel \nCPU: \nUptime: 0.3 h\n\nIssues:\n- none found\n\n"
            "Failed units:\n- none\n");
  // Even with no overview at all the uptime line is printed, with zero as its value.
  EXPECT_EQ(diagnostics::report_text(nullptr, json::array(), nullptr, "T").find("Uptime: 0.0 h\n") != std::string::npos, true);
}

}  // namespace
