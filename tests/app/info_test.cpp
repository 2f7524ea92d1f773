/*
 * Checks what the application reports about itself and how it looks after its data folder:
 * version, capabilities, first run, diagnostics, maintenance and crash records. Parsers and simple
 * rules are called directly with fixed text, group lists and times. The AppDirs tests mostly put
 * files in the fixture's folders, run a query and compare the reply with the disk or with system
 * tools such as id and find. Age limits are tested by moving file times back with set_age, after
 * the file is written. The crash test provokes its error in a forked child, since the error ends
 * the process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/info.hpp"
#include "app/maintenance.hpp"
#include "app/prefs.hpp"
#include "app/query_table.hpp"
#include "app/recorder.hpp"
#include "core/exec.hpp"
#include "core/history.hpp"
#include "core/log.hpp"
#include "core/util/folders.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "core/store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {
using AppDirs = zorq_test::AppFolders;

// A negative age gives a time in the future. Links are not followed, so ageing a link leaves its
// target alone; one test links to /etc/hostname and depends on this.
void set_age(const fs::path& p, long seconds_ago) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = std::time(nullptr) - seconds_ago;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Gives a set, so the order in which `id` prints the groups, or a repeated name, does not matter
// in the comparison.
std::set<std::string> words(const std::string& s) {
  std::set<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}
constexpr long kDay = 86400;
}  // namespace

TEST(StatusFileVersion, FindsOnlyItsOwnEntry) {
  // The "other" entry has an indented line that looks like a package header. It continues the
  // description, and a parser that trimmed it would answer 7 for zerlap-orvan instead of 1.2.3-1.
  const std::string status =
      "Package: zerlap-orvan-extra\nStatus: install ok installed\nVersion: 9.9\n\n"
      "Package: other\nDescription: mentions\n Package: zerlap-orvan\nVersion: 7\n\n"
      "Package: zerlap-orvan\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1.2.3-1\n"
      "Description: x\n\n"
      "Package: gone\nStatus: deinstall ok config-files\n\n";
  struct Case {
    const char* package;
    json want;
  } cases[] = {
      {"zerlap-orvan", "1.2.3-1"},
      {"zerlap-orvan-extra", "9.9"},
      {"gone", ""},          // known to dpkg without a version: dpkg-query prints nothing
      {"zerlap", nullptr},   // a prefix of a name is not the package
      {"absent", nullptr},
  };
  // An empty string and null are different answers: "gone" has an entry without a version, while
  // "absent" has no entry at all.
  for (const auto& c : cases) EXPECT_EQ(app::status_file_version(status, c.package), c.want) << c.package;
  EXPECT_EQ(app::status_file_version("Package: zerlap-orvan\nVersion: 2", "zerlap-orvan"), "2") << "last entry, no blank line";
  EXPECT_EQ(app::status_file_version("", "zerlap-orvan"), nullptr);
}

TEST(Rfc3339, ReadsOffsetsAndRefusesTheRest) {
  EXPECT_EQ(app::parse_rfc3339("2025-03-01T00:00:00+00:00"), 1740787200);
  EXPECT_EQ(app::parse_rfc3339("2025-03-01T02:00:00+02:00"), 1740787200);
  // The offset is subtracted from the local time: 19:30 with -04:30 becomes 24:00, which is
  // midnight at the start of 1 March in UTC, the same instant as in the other lines.
  EXPECT_EQ(app::parse_rfc3339("2025-02-28T19:30:00-04:30"), 1740787200);
  EXPECT_EQ(app::parse_rfc3339("2025-03-01T00:00:00.250Z"), 1740787200);
  // Refused in turn: no text, no time, no offset, month 13, an offset without its colon, text
  // after the end, and a plain word.
  for (const char* bad : {"", "2025-03-01", "2025-03-01T00:00:00", "2025-13-01T00:00:00Z",
                          "2025-03-01T00:00:00+0200", "2025-03-01T00:00:00Z junk", "yesterday"})
    EXPECT_FALSE(app::parse_rfc3339(bad)) << bad;
}

TEST(AccountRights, RootNeedsNoGroup) {
  struct Case {
    std::vector<std::string> groups;
    uid_t euid;
    bool journal, admin;
  } cases[] = {
      {{"root"}, 0, true, true},
      {{}, 0, true, true},
      {{"ann", "adm"}, 1000, true, false},
      {{"ann", "systemd-journal", "sudo"}, 1000, true, true},
      {{"ann", "admin"}, 1000, false, true},
      {{"ann", "sudoers"}, 1000, false, false},
  };
  // Effective id 0 grants both rights even with an empty group list. For others adm or
  // systemd-journal opens the journal, and sudo or admin makes an administrator. Names must match
  // whole, so "sudoers" grants nothing.
  for (const auto& c : cases) {
    json r = app::account_rights(c.groups, c.euid);
    EXPECT_EQ(r["journal_access"], c.journal) << c.euid << " " << c.groups.size();
    EXPECT_EQ(r["admin"], c.admin) << c.euid << " " << c.groups.size();
  }
}

TEST(PreviousCrash, OnlyRecordsOfTheLastDay) {
  std::time_t now = 1740787200;
  // Builds a record of a given age. The extra "ago" field comes back in the result and shows which
  // record was chosen.
  auto at = [&](long ago) { return json{{"ts", core::util::iso_from_epoch(now - ago)}, {"ago", ago}}; };
  EXPECT_EQ(app::previous_crash({at(23 * 3600)}, now)["ago"], 23 * 3600);
  EXPECT_TRUE(app::previous_crash({at(25 * 3600)}, now).is_null());
  // A record ten minutes ahead of the clock still counts.
  EXPECT_EQ(app::previous_crash({at(-600)}, now)["ago"], -600);  // future
  // Unreadable times are passed over, the first fitting one wins.
  std::vector<json> recs = {json{{"ts", "garbage"}}, json{{"message", "x"}}, at(3600), at(60)};
  // The record from an hour ago wins over the one from a minute ago, so the function goes by the
  // order of the list and does not look for the latest.
  EXPECT_EQ(app::previous_crash(recs, now)["ago"], 3600);
  EXPECT_TRUE(app::previous_crash({}, now).is_null());
}

TEST_F(AppDirs, VersionNamesTheFoldersInUse) {
  auto r = app::query("app.version", nullptr);
  ASSERT_TRUE(r);
  const json& d = r.value()["data"];
  EXPECT_EQ(d["name"], "Zerlap Orvan");
  EXPECT_EQ(d["version"], ZORQ_VERSION);
  EXPECT_EQ(d["build"], "release");
  EXPECT_EQ(d["license"], "MIT");
  EXPECT_EQ(d["data_dir"], data().string());
  EXPECT_EQ(d["config_dir"], (dir.path / "config").string());
  // Whether a package or helper is present depends on the machine running the test, so just the
  // type is checked here. The next test fixes the values with a root folder of its own.
  EXPECT_TRUE(d["package"].is_null() || d["package"].is_string());
  EXPECT_TRUE(d["helper"].is_null() || d["helper"].is_string());
  EXPECT_EQ(d["polkit_policy_installed"],
            fs::exists("/usr/share/polkit-1/actions/org.zerlap.orvan.helper.policy"));
  EXPECT_TRUE(d.contains("webkitgtk"));
  // Pins the number of fields, so adding one to the reply means changing this test too.
  EXPECT_EQ(d.size(), 11u);
}

// The package, the policy file and the tool table are those of the host asked about.
TEST_F(AppDirs, VersionAndCapabilitiesAreTheHosts) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "var/lib/dpkg/status",
                        "Package: zerlap-orvan\nStatus: install ok installed\nVersion: 9.8.7\n\n");
  zorq_test::write_file(root.path / "usr/share/polkit-1/actions/org.zerlap.orvan.helper.policy", "<policyconfig/>");
  zorq_test::write_file(root.path / "etc/os-release", "ID=debian\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Fixture\"\n");
  core::Host host{.root = root.path};
  // No tool is ever found on this host. That is why apt must come out as a missing dependency
  // below, even when the machine running the test has it.
  host.tool_lookup = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  const json v = app::version(host).value["data"];
  EXPECT_EQ(v["package"], "9.8.7");
  EXPECT_EQ(v["polkit_policy_installed"], true);
  // So is the helper: the one installed there, never one beside the asking
  // program or on the machine the test runs on.
  EXPECT_EQ(v["helper"], nullptr);
  // An empty file is enough, as its presence is what counts. The reported path is the one inside
  // the host and does not include the temporary root.
  zorq_test::write_file(root.path / "usr/lib/zerlap-orvan/zorq-helper", "");
  EXPECT_EQ(app::version(host).value["data"]["helper"], "/usr/lib/zerlap-orvan/zorq-helper");
  const json caps = app::capabilities(host);
  EXPECT_EQ(caps["os"]["pretty"], "Fixture");
  for (const auto& c : caps["capabilities"]) {
    if (c["id"] == "apt") {
      EXPECT_EQ(c["status"], "missing_dependency") << c;
    }
  }
}

TEST_F(AppDirs, FirstRunGroupsMatchId) {
  // The groups are compared with what `id` says about this very process, so the test holds for any
  // account that runs it.
  auto id = core::exec::run("id", {"-Gn"}, std::chrono::seconds(10));
  ASSERT_TRUE(id);
  auto r = app::query("app.first_run", nullptr);
  ASSERT_TRUE(r);
  json d = r.value()["data"];
  std::set<std::string> groups;
  for (const auto& g : d["groups"]) groups.insert(g.get<std::string>());
  EXPECT_EQ(groups, words(id->out));
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(d["admin"], root || groups.count("sudo") > 0 || groups.count("admin") > 0);
  EXPECT_EQ(d["journal_access"], root || groups.count("adm") > 0 || groups.count("systemd-journal") > 0);
  EXPECT_EQ(d["first_run"], true);
  EXPECT_TRUE(d["previous_crash"].is_null());
  EXPECT_TRUE(d["os"].is_object());
  for (const auto& m : d["missing"]) EXPECT_EQ(m.size(), 3u);

  // Completing the dialog, then a crash within the day.
  ASSERT_TRUE(app::query("app.save_prefs", json{{"prefs", {{"first_run_done", true}}}}));
  // The record is written now and so lies within the last day, the span in which first run
  // mentions a crash.
  app::write_unclean_record(core::util::data_subdir("crash"));
  d = app::query("app.first_run", nullptr).value()["data"];
  EXPECT_EQ(d["first_run"], false);
  EXPECT_EQ(d["previous_crash"]["message"], "Previous session did not shut down cleanly");
}

TEST_F(AppDirs, DiagnosticsSizesMatchFind) {
  // Sizes that are easy to recognise and differ between folders, so that a figure taken from the
  // wrong one stands out.
  zorq_test::write_file(data() / "metrics/minute.jsonl", std::string(1234, 'm'));
  zorq_test::write_file(data() / "reports/r.json", std::string(777, 'r'));
  ASSERT_TRUE(core::history::history_log().append(json{{"a", 1}}));
  core::history::audit("test_event", json{{"x", 1}});
  auto r = app::query("app.diagnostics", nullptr);
  ASSERT_TRUE(r);
  const json& d = r.value()["data"];

  // An independent count made by `find`: the lengths in bytes of the regular files, not the disk
  // blocks they take.
  auto total = [](const fs::path& p) {
    auto out = core::exec::run("find", {p.string(), "-type", "f", "-printf", "%s\n"}, std::chrono::seconds(10));
    uint64_t sum = 0;
    std::istringstream in(out->out);
    for (uint64_t n; in >> n;) sum += n;
    return sum;
  };
  EXPECT_EQ(d["data_bytes"], total(data()));
  EXPECT_EQ(d["metrics_bytes"], total(data() / "metrics"));
  EXPECT_EQ(d["metrics_bytes"], 1234);
  EXPECT_EQ(d["history_bytes"], fs::file_size(data() / "history/operations.jsonl"));
  EXPECT_EQ(d["audit_bytes"], fs::file_size(data() / "history/audit.jsonl"));
  EXPECT_EQ(d["pid"], getpid());
  EXPECT_TRUE(d["rss"].is_string());
  EXPECT_TRUE(d["threads"].is_string());
  EXPECT_EQ(d["startup_ms"], 0);
  EXPECT_TRUE(d["agent"].contains("agent_service"));
  EXPECT_EQ(d["agent"]["this_process_records_history"], app::is_recorder());
  EXPECT_EQ(d.size(), 16u);
}

TEST_F(AppDirs, MaintenanceRemovesOnlyOldFilesAndListsWhatWentAway) {
  // Sets the limit that the 31-day and 29-day entries below lie on either side of.
  ASSERT_TRUE(app::query("app.save_prefs", json{{"prefs", {{"metrics_retention_days", 30}}}}));
  struct Entry {
    const char* rel;
    long age;
    bool gone;
  };
  // The ages sit close to the limits: 31 and 29 days around the 30-day retention, 25 and 23 hours
  // around one day for tmp. The 90-day entries that stay show what age alone does not remove:
  // rotated history, the lock file, storage data and a metrics file without an extension. A time
  // in the future is kept as well.
  const std::vector<Entry> entries = {
      {"reports/old.pdf", 31 * kDay, true},
      {"reports/new.pdf", 29 * kDay, false},
      {"history/operations.1.jsonl", 90 * kDay, false},
      {"history/operations.lock", 90 * kDay, false},
      {"storage/usage.jsonl", 90 * kDay, false},
      {"metrics/noextension", 90 * kDay, false},
      {"crash/unclean-1.json", 31 * kDay, true},
      {"tmp/scratch", 25 * 3600, true},
      {"tmp/fresh", 23 * 3600, false},
      {"tmp/future.txt", -3600, false},
  };
  for (const auto& e : entries) {
    zorq_test::write_file(data() / e.rel, "x");
    // Has to follow the write, which sets the time to now.
    set_age(data() / e.rel, e.age);
  }
  fs::create_directories(data() / "tmp/empty-old");
  set_age(data() / "tmp/empty-old", 2 * kDay);
  zorq_test::write_file(data() / "tmp/full-old/inside", "x");
  // Aged after the file inside was made, because adding an entry renews the folder's own time. The
  // folder is old enough to go and stays because it is not empty.
  set_age(data() / "tmp/full-old", 2 * kDay);
  fs::create_symlink("/etc/hostname", data() / "reports/link.txt");
  // Ages the link itself. It is past the limit and must still stay, since it is not a regular
  // file.
  set_age(data() / "reports/link.txt", 90 * kDay);

  auto r = app::query("app.maintenance", nullptr);
  ASSERT_TRUE(r) << r.error().message;
  const json& d = r.value()["data"];
  std::set<std::string> removed;
  for (const auto& p : d["removed"]) removed.insert(p.get<std::string>());
  std::set<std::string> expected = {(data() / "reports/old.pdf").string(), (data() / "crash/unclean-1.json").string(),
                                    (data() / "tmp/scratch").string(), (data() / "tmp/empty-old").string()};
  EXPECT_EQ(removed, expected);
  for (const auto& e : entries) EXPECT_EQ(fs::exists(data() / e.rel), !e.gone) << e.rel;
  EXPECT_TRUE(fs::exists(data() / "tmp/full-old/inside"));
  EXPECT_TRUE(fs::is_symlink(data() / "reports/link.txt"));
  EXPECT_EQ(d["note"], "No database is used; maintenance rotates and trims the bounded JSONL files.");
}

TEST_F(AppDirs, MaintenanceRotatesOnlyStoresThatHoldSomething) {
  auto run = [] { return app::query("app.maintenance", nullptr).value()["data"]; };
  EXPECT_EQ(run()["rotated"], json::array());
  core::history::audit("test_event", json{{"x", 1}});
  EXPECT_EQ(run()["rotated"], json({"audit"}));
  fs::path h = data() / "history";
  EXPECT_TRUE(fs::exists(h / "audit.1.jsonl"));
  // A second run finds nothing new and must not push the old lines out.
  EXPECT_EQ(run()["rotated"], json::array());
  EXPECT_TRUE(fs::exists(h / "audit.1.jsonl"));
  EXPECT_FALSE(fs::exists(h / "audit.2.jsonl"));
  // The line now lives in audit.1.jsonl, so this also shows that reading recent entries covers
  // rotated files.
  EXPECT_EQ(core::history::audit_log().read_recent(10).size(), 1u);
  // The audit store was emptied by its rotation and gets nothing new, so operations must be the
  // one name in the list.
  ASSERT_TRUE(core::history::history_log().append(json{{"a", 1}}));
  EXPECT_EQ(run()["rotated"], json({"operations"}));
}

TEST(ProcessFigures, ReadFromTheStatusFileUnderTheRootFolder) {
  const core::Host root{.root = zorq_test::fixture("app")};
  EXPECT_EQ(app::process_figures(root, 4242), json({{"rss", "84512 kB"}, {"threads", "9"}}));
  // A kernel thread has no memory line.
  EXPECT_EQ(app::process_figures(root, 77), json({{"rss", nullptr}, {"threads", "1"}}));
  // An id for which neither figure can be read gives null for both, not an error.
  EXPECT_EQ(app::process_figures(root, 5), json({{"rss", nullptr}, {"threads", nullptr}}));
}

// The recorder runs maintenance with nobody waiting for the reply: a failed
// rotation has to reach the log.
TEST_F(AppDirs, ScheduledMaintenanceLogsAFailureAtWarn) {
  const app::ScheduledJob* job = nullptr;
  // The job is kept by address, so the list from scheduled_jobs() has to outlive this loop.
  for (const auto& j : app::scheduled_jobs())
    if (j.name == "maintenance") job = &j;
  ASSERT_TRUE(job);
  zorq_test::LogCapture log;
  auto warnings = [&log] {
    std::vector<std::string> out;
    for (auto& line : log.lines())
      if (line.rfind("WARN ", 0) == 0) out.push_back(line);
    return out;
  };
  // A rotation needs something to rotate. The first run has free names and must not warn, so the
  // later warning can be put down to the blocked names.
  ASSERT_TRUE(core::history::history_log().append(json{{"a", 1}}));
  job->run(false);
  EXPECT_TRUE(warnings().empty());

  // Every rotated name taken by a folder that cannot be replaced: the current
  // file has nowhere to go.
  ASSERT_TRUE(core::history::history_log().append(json{{"a", 2}}));
  // Covers the five rotated names. The first run left a file under the first one, which is removed
  // so that a folder can take its place. The file inside matters: a file cannot be renamed over a
  // folder, and a folder that is not empty cannot simply be removed either.
  for (int n = 1; n <= 5; ++n) {
    fs::path rotated = data() / fmt::format("history/operations.{}.jsonl", n);
    fs::remove(rotated);
    zorq_test::write_file(rotated / "keep", "x");
  }
  job->run(false);
  auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rfind("WARN zorq::app: scheduled maintenance failed: ", 0), 0u) << w[0];
}

// A fatal error on a named thread, in a child process that ran the start check.
TEST_F(AppDirs, CrashHookWritesARedactedRecordAndChainsToThePreviousHandler) {
  fs::path logs = dir.path / "logs";
  fs::create_directories(logs);
  pid_t pid = fork();
  if (pid == 0) {
    core::log::LogGuard guard;
    core::log::init_logging_at(logs, "agent", *core::log::parse_filter("info"), guard);
    app::check_unclean_shutdown();
    // An exception that leaves a thread's function calls std::terminate, which runs the installed
    // hook. The thread is named first because the record has to carry that name.
    std::thread t([] {
      pthread_setname_np(pthread_self(), "metrics");
      throw std::runtime_error("failed with password=hunter2");
    });
    // The process should die during this join. If it survived, the _exit(0) that follows would
    // give a normal exit, and the parent's check for a signal would fail.
    t.join();
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  // SIGABRT is what the standard terminate handler ends in, so it shows that the hook passed
  // control on after writing its record.
  EXPECT_EQ(WTERMSIG(st), SIGABRT);
  auto recs = app::crash_reports_in(data() / "crash");
  ASSERT_EQ(recs.size(), 1u);
  const json& rec = recs[0];
  EXPECT_EQ(rec["thread"], "metrics");
  EXPECT_EQ(rec["version"], ZORQ_VERSION);
  std::string msg = rec["message"];
  EXPECT_NE(msg.find("std::runtime_error"), std::string::npos) << msg;
  // The password's value must be gone, while the check before it makes sure that the exception
  // type survived the redaction.
  EXPECT_EQ(msg.find("hunter2"), std::string::npos) << msg;
  EXPECT_GT(rec["backtrace"].size(), 0u);
  // The backtrace must have at least one frame and is capped at 60, which keeps a record small
  // even after deep recursion.
  EXPECT_LE(rec["backtrace"].size(), 60u);
  EXPECT_TRUE(app::parse_rfc3339(rec["ts"].get<std::string>()));
  // The log has the line too, although the process ended at once.
  std::string log;
  for (const auto& e : fs::directory_iterator(logs)) log += zorq_test::read_file(e.path());
  EXPECT_NE(log.find("ERROR zorq::app: panic: terminate called after throwing"), std::string::npos) << log;
}
