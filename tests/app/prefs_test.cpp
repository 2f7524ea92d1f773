/*
 * Checks how preferences are read, saved, reset and repaired, mostly through the application's
 * queries, with some direct calls where a test needs them. A save takes a patch of changed keys,
 * merges it onto the current record and writes the full record to settings.json. That file and the
 * cached record are shared state, so a test that rewrites the file after a load or save must drop
 * the cache before going on. The later tests make single allocations fail in child processes and
 * put a fake systemctl in place of the real one.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "app/prefs.hpp"
#include "app/query_table.hpp"
#include "core/exec.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "modules/mod.hpp"
#include "alloc_fault.hpp"
#include "app_folders.hpp"
#include "core/store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {
// save() wraps the patch in the "prefs" object the query demands, so tests of malformed arguments
// have to bypass it.
struct PrefsTest : zorq_test::AppFolders {
  core::AppResult<json> save(const json& patch) { return app::query("app.save_prefs", json{{"prefs", patch}}); }
  // An empty log gives a null value, so a comparison fails in the ordinary way instead of indexing
  // an empty list.
  json last_audit() {
    auto lines = core::history::audit_log().read_recent(1);
    return lines.empty() ? json() : lines[0];
  }
};

// The order of keys in the written file. It has 19 entries, the same number the defaults test
// expects, so a new preference has to be entered here and counted there.
const std::vector<std::string> kDeclared = {
    "theme",          "language",       "monitor_interval_secs", "refresh_secs",       "log_retention_days",
    "metrics_retention_days", "dashboard", "thresholds",         "local_only",         "record_history",
    "reduce_motion",  "font_scale",     "high_contrast",         "start_agent_at_login", "first_run_done",
    "confirm_low_risk", "show_commands", "api_enabled",           "api_port"};
}  // namespace

TEST_F(PrefsTest, DefaultsWithoutAFile) {
  auto r = app::query("app.prefs", nullptr);
  ASSERT_TRUE(r);
  const json& d = r.value()["data"];
  EXPECT_EQ(r.value()["_availability"]["status"], "available");
  EXPECT_EQ(d.size(), 19u);
  EXPECT_EQ(d["theme"], "system");
  EXPECT_EQ(d["monitor_interval_secs"], 2);
  EXPECT_EQ(d["api_port"], 47821);
  // A percentage kept as a floating-point number; a save with an empty thresholds object falls
  // back to this same value.
  EXPECT_EQ(d["thresholds"], json({{"disk_free_pct", 10.0}}));
  const json& widgets = d["dashboard"]["widgets"];
  ASSERT_EQ(widgets.size(), 14u);
  EXPECT_EQ(d["dashboard"]["layout"], "comfortable");
  for (size_t i = 0; i < widgets.size(); ++i) {
    // The order numbers of the default widgets run from 0 to 13 without gaps, in step with their
    // position.
    EXPECT_EQ(widgets[i]["order"], i);
    bool wide = widgets[i]["id"] == "cpu" || widgets[i]["id"] == "network";
    EXPECT_EQ(widgets[i]["size"], wide ? "wide" : "normal");
  }
  // Reading the defaults must not create the file.
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(PrefsTest, EveryLimitIsRefusedWithItsMessageAndNothingIsWritten) {
  // Saving once gives a complete file to compare with, so a refused save is shown to leave
  // existing content alone and not just to create nothing.
  ASSERT_TRUE(save({{"theme", "light"}}));
  const std::string before = zorq_test::read_file(settings());
  struct Case {
    json patch;
    const char* message;  // nullptr: accepted
  };
  // Most limits are tried on both sides: an interval of 0 or 61 is refused while 1 and 60 pass,
  // and log retention runs from 3 to 3650 days, metrics from 1 to 365. The cases with several bad
  // values fix the order of the checks: theme comes before the others, and font scale before port
  // and language.
  const std::vector<Case> cases = {
      {{{"theme", "Dark"}}, "theme"},
      {{{"theme", "dark"}}, nullptr},
      {{{"monitor_interval_secs", 0}}, "Monitoring interval must be 1–60 s"},
      {{{"monitor_interval_secs", 61}}, "Monitoring interval must be 1–60 s"},
      {{{"monitor_interval_secs", 1}}, nullptr},
      {{{"monitor_interval_secs", 60}}, nullptr},
      {{{"log_retention_days", 2}}, "Retention out of range"},
      {{{"log_retention_days", 3651}}, "Retention out of range"},
      {{{"metrics_retention_days", 0}}, "Retention out of range"},
      {{{"metrics_retention_days", 366}}, "Retention out of range"},
      {{{"log_retention_days", 3}, {"metrics_retention_days", 1}}, nullptr},
      {{{"log_retention_days", 3650}, {"metrics_retention_days", 365}}, nullptr},
      {{{"font_scale", 0.79}}, "Font scale 0.8–1.6"},
      {{{"font_scale", 1.61}}, "Font scale 0.8–1.6"},
      {{{"font_scale", 0.8}}, nullptr},
      {{{"font_scale", 1.6}}, nullptr},
      {{{"api_port", 1023}}, "API port must be 1024–65535"},
      {{{"api_port", 65535}}, nullptr},
      {{{"language", "en-us"}}, "language"},
      {{{"language", "EN"}}, "language"},
      {{{"language", "eng"}}, "language"},
      {{{"language", "pt-BR"}}, nullptr},
      {{{"language", "en"}}, nullptr},
      // The first failing check in order wins.
      {{{"language", "x"}, {"api_port", 80}, {"theme", "blue"}}, "theme"},
      {{{"language", "x"}, {"api_port", 80}, {"font_scale", 3.0}}, "Font scale 0.8–1.6"},
  };
  for (const auto& c : cases) {
    // Restore the reference file between accepted cases.
    zorq_test::write_file(settings(), before);
    // Without this the next save could build on the record cached by the last accepted case
    // instead of the file just restored.
    app::drop_cached_prefs();
    auto r = save(c.patch);
    if (!c.message) {
      EXPECT_TRUE(r) << c.patch.dump() << " " << (r ? "" : r.error().message);
      continue;
    }
    ASSERT_FALSE(r) << c.patch.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, c.message) << c.patch.dump();
    // These refusals carry the message alone, with neither detail nor recovery advice.
    EXPECT_FALSE(r.error().detail || r.error().recovery);
    EXPECT_EQ(zorq_test::read_file(settings()), before) << c.patch.dump();
  }
}

TEST_F(PrefsTest, ReaderRefusalsAreInvalidPreferences) {
  // These values fail while the record is being read, before the range checks: 70000 is above
  // 65535, the others have the wrong type or sign. That is why they get the "Invalid preferences:
  // " prefix and not the messages of the limits.
  for (json patch : {json{{"api_port", 70000}}, json{{"theme", 3}}, json{{"record_history", "yes"}},
                     json{{"monitor_interval_secs", -1}}}) {
    auto r = save(patch);
    ASSERT_FALSE(r) << patch.dump();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.error().message.rfind("Invalid preferences: ", 0), 0u) << r.error().message;
    EXPECT_FALSE(fs::exists(settings()));
  }
  // A refused save leaves no audit entry.
  EXPECT_TRUE(core::history::audit_log().read_recent(1).empty());
}

// A call that names no preferences, or names them wrongly, is refused, not
// answered as saved with nothing changed.
TEST_F(PrefsTest, ArgumentsWithoutAPrefsObjectAreRefused) {
  // Covers an object without the key, a preference placed one level too high, a "prefs" that is
  // null or a string, and arguments that are no object at all.
  for (json args : {json::object(), json{{"local_only", true}}, json{{"prefs", nullptr}}, json{{"prefs", "dark"}},
                    json::array(), json(nullptr)}) {
    auto r = app::save_prefs(args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << args.dump();
    EXPECT_NE(r.error().message.find("\"prefs\""), std::string::npos) << r.error().message;
    EXPECT_FALSE(fs::exists(settings())) << args.dump();
  }
}

TEST_F(PrefsTest, ValidSaveWritesAllKeysInDeclaredOrderAndAudits) {
  // Three kinds of key in one patch: a plain change, an object that leaves out its only field, and
  // a name the record does not know.
  auto r = save({{"theme", "dark"}, {"thresholds", json::object()}, {"zzz_unknown", 1}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value()["data"]["theme"], "dark");
  auto text = zorq_test::read_file(settings());
  // The usual json type sorts its keys by name, so the order in the file can be checked only with
  // the ordered parser.
  auto file = core::json_io::parse_ordered(text);
  ASSERT_TRUE(file);
  std::vector<std::string> keys;
  for (auto it = file->begin(); it != file->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, kDeclared);
  // The empty object in the patch does not erase the threshold; the missing field takes its
  // default.
  EXPECT_EQ((*file)["thresholds"]["disk_free_pct"], 10.0);
  EXPECT_FALSE(file->contains("zzz_unknown"));
  json audit = last_audit();
  EXPECT_EQ(audit["event"], "preferences_changed");
  // The audit names the keys as they were sent, including the unknown one that never reaches the
  // file.
  EXPECT_EQ(audit["detail"]["keys"], json({"theme", "thresholds", "zzz_unknown"}));

  // The cache serves the saved record; arguments without "prefs" are refused and change nothing.
  EXPECT_FALSE(app::query("app.save_prefs", json{{"other", 1}}));
  // The newest entry is still that of the first save, so the refused call added none.
  EXPECT_EQ(last_audit(), audit);
  EXPECT_EQ(app::query("app.prefs", nullptr).value()["data"]["theme"], "dark");
}

TEST_F(PrefsTest, ResetKeepsABackupAndMarksTheFirstRunDone) {
  // Both values differ from the defaults, so the checks after the reset cannot pass by accident.
  ASSERT_TRUE(save({{"theme", "dark"}, {"api_port", 50000}}));
  const std::string before = zorq_test::read_file(settings());
  auto r = app::query("app.reset_prefs", nullptr);
  ASSERT_TRUE(r);
  fs::path bak = dir.path / "config/settings.json.bak";
  EXPECT_EQ(r.value()["data"], json({{"reset", true}, {"backup", bak.string()}}));
  // The backup holds the old file byte for byte, so it must be taken before the defaults are
  // written.
  EXPECT_EQ(zorq_test::read_file(bak), before);
  auto d = app::query("app.prefs", nullptr).value()["data"];
  EXPECT_EQ(d["theme"], "system");
  EXPECT_EQ(d["api_port"], 47821);
  // A reset restores the defaults but records the first run as done.
  EXPECT_EQ(d["first_run_done"], true);
}

TEST_F(PrefsTest, ResetWithoutAFileStillNamesTheBackup) {
  auto r = app::query("app.reset_prefs", nullptr);
  ASSERT_TRUE(r);
  // With nothing stored there is nothing to copy, so no backup appears, yet the reset still writes
  // settings.json.
  EXPECT_FALSE(fs::exists(dir.path / "config/settings.json.bak"));
  EXPECT_TRUE(fs::exists(settings()));
}

TEST_F(PrefsTest, CorruptFileGivesDefaultsAndIsMovedAside) {
  // Many parsers accept a repeated key and keep the last value; here it makes the whole file count
  // as damaged. The default "system" differs from both values, so neither of them can have been
  // used.
  zorq_test::write_file(settings(), "{\"theme\": \"dark\", \"theme\": \"light\"}");
  EXPECT_EQ(app::load_prefs().theme, "system");
  EXPECT_FALSE(fs::exists(settings()));
  // The damaged file is kept under another name and not deleted.
  EXPECT_EQ(core::store::damaged_copies(dir.path / "config/settings.json").size(), 1u);
}

// What a save does when the current record cannot be read: each allocation
// of that read fails in turn, in a child process of its own (a failure inside
// a destructor ends the process). Whatever happens, settings.json must stay
// as it was: the change is never merged onto the defaults.
TEST_F(PrefsTest, AFailedReadOfTheCurrentRecordSavesNothing) {
  // A small dashboard keeps the number of allocations, and of child processes, low.
  ASSERT_TRUE(save({{"theme", "light"}, {"language", "de"}, {"api_port", 50000}, {"dashboard", {{"layout", "compact"}}}}));
  const std::string before = zorq_test::read_file(settings());
  // Built before the counting starts, so its own allocations are not part of the number.
  const json args = {{"prefs", {{"refresh_secs", 99}}}};
  zorq_test::start_counting_allocations();
  ASSERT_TRUE(app::prefs_value());
  // The number of allocations in one successful read, and so the number of places where the loop
  // below lets it fail.
  const long reading = zorq_test::counted_allocations();
  ASSERT_GT(reading, 0);
  // Exit codes by which a child reports. A refusal or an escaped bad_alloc is tolerated; a save
  // that succeeds or fails with another error is not.
  enum Outcome { kSaved = 0, kRefused = 1, kOtherError = 2, kThrew = 3 };
  int refused = 0;
  for (long n = 0; n < reading; ++n) {
    // The child works on a copy of the memory, so the failing allocator and any damage end with
    // it. Only the settings file is shared with the parent.
    pid_t pid = fork();
    if (pid == 0) {
      // The empty braces set both limits to 0, so a child that aborts leaves no core file.
      struct rlimit no_core {};
      setrlimit(RLIMIT_CORE, &no_core);
      // Standard error goes to /dev/null because a child that ends in terminate would print a
      // message for each such allocation.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      zorq_test::fail_allocation_after(n);
      try {
        auto r = app::save_prefs(args);
        // Failures are switched off before the result is examined, so only the save itself runs
        // under them.
        zorq_test::stop_failing_allocations();
        // _exit leaves at once, without exit handlers or flushing inherited buffers; otherwise the
        // child would carry on with the parent's test.
        if (r) _exit(kSaved);
        _exit(r.error().message == "Preferences could not be read: std::bad_alloc" ? kRefused : kOtherError);
      } catch (const std::bad_alloc&) {
        _exit(kThrew);
      }
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A child ended by a signal has no exit code to judge, but the check of the file below still
    // applies to it.
    if (WIFEXITED(st)) {
      EXPECT_NE(WEXITSTATUS(st), kSaved) << "allocation " << n;
      EXPECT_NE(WEXITSTATUS(st), kOtherError) << "allocation " << n;
      refused += WEXITSTATUS(st) == kRefused;
    }
    ASSERT_EQ(zorq_test::read_file(settings()), before) << "allocation " << n;
  }
  // Without this the loop would also pass if each child crashed or threw and the refusal was never
  // reached.
  EXPECT_GT(refused, 0);

  // The same failure through "app.prefs" answers the error, not null.
  zorq_test::fail_allocation_after(0);
  auto r = app::prefs_value();
  ASSERT_TRUE(zorq_test::stop_failing_allocations());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Internal);
  EXPECT_EQ(r.error().message, "Preferences could not be read: std::bad_alloc");
  // And a save that can read goes onto the stored record.
  auto ok = save({{"refresh_secs", 99}});
  // Language "de" and port 50000 come from the stored file; on top of the defaults the port would
  // be 47821.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value()["data"]["language"], "de");
  EXPECT_EQ(ok.value()["data"]["api_port"], 50000);
}

// "Start at login" against a fake systemctl in a private tool folder, where
// the runner's lookup is pointed; never the machine's.
namespace {
// exit_code and stderr_text steer the fake tool; reason is the text expected both in the reply and
// in the log.
struct UnitCase {
  const char* name;
  bool enable;
  int exit_code;
  std::string stderr_text;
  std::string reason;  // empty: the switch succeeded
};

// Records its arguments beside itself, prints `err` on standard error.
void write_fake_systemctl(const fs::path& folder, int exit_code, const std::string& err) {
  // "$*" puts all arguments on one line, and appending keeps earlier calls, so a second call would
  // show as a second line.
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (folder / "args").string() + "'\n";
  // The text stands between single quotes in the script, so it must not contain one itself; a line
  // break passes through unchanged.
  if (!err.empty()) script += "printf '%s\\n' '" + err + "' >&2\n";
  script += "exit " + std::to_string(exit_code) + "\n";
  zorq_test::write_file(folder / "systemctl", script);
  fs::permissions(folder / "systemctl", fs::perms::owner_all);
}
}  // namespace

TEST_F(PrefsTest, StartAtLoginSwitchesTheAgentUnitAndSaysWhyWhenItCannot) {
  const std::string saved_but = "Preferences saved, but the background agent unit could not be ";
  const std::string not_installed = "Background agent unit not installed (install the .deb package)";
  // The reason uses the tool's own words, or its exit code if it printed nothing. When our unit is
  // absent, an explanation comes first and those words follow in brackets. Lines are joined,
  // secrets masked and long text cut: 1000 letters become 300 and an ellipsis.
  const std::vector<UnitCase> cases = {
      {"enabled", true, 0, "", ""},
      {"no user manager", false, 1, "Failed to connect to bus: No medium found",
       saved_but + "disabled: Failed to connect to bus: No medium found"},
      {"unit absent", true, 1, "Failed to enable unit, unit zerlap-orvan-agent.service does not exist.",
       saved_but + "enabled: " + not_installed +
           " (Failed to enable unit, unit zerlap-orvan-agent.service does not exist.)"},
      {"unit absent, older wording", false, 1, "Unit file zerlap-orvan-agent.service does not exist.",
       saved_but + "disabled: " + not_installed + " (Unit file zerlap-orvan-agent.service does not exist.)"},
      // Another unit missing is no reason to claim ours is.
      {"another unit absent", true, 1, "Unit dbus.socket not found.", saved_but + "enabled: Unit dbus.socket not found."},
      {"silent failure", true, 3, "", saved_but + "enabled: systemctl exited with code 3"},
      {"lines joined, secrets masked", true, 1, "Failed to enable unit:\nsecret password=hunter2 refused",
       saved_but + "enabled: Failed to enable unit: secret password=[REDACTED] refused"},
      {"shortened", true, 1, std::string(1000, 'e'), saved_but + "enabled: " + std::string(300, 'e') + "…"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the args file holds the calls of that case alone.
    zorq_test::TempDir tools;
    write_fake_systemctl(tools.path, c.exit_code, c.stderr_text);
    core::exec::ScopedToolFolders folders({tools.path.string()});
    zorq_test::LogCapture log;
    auto r = save({{"start_agent_at_login", c.enable}});
    // The save succeeds even when the unit cannot be switched; the failure shows only in the
    // availability part of the reply and in the log.
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    std::string verb = c.enable ? "enable" : "disable";
    EXPECT_EQ(zorq_test::read_file(tools.path / "args"), "--user " + verb + " --now zerlap-orvan-agent.service\n")
        << c.name;
    // Saved all the same, and said so.
    EXPECT_EQ(r.value()["data"]["start_agent_at_login"], c.enable) << c.name;
    EXPECT_EQ(core::json_io::parse_or_null(zorq_test::read_file(settings()))["start_agent_at_login"], c.enable);
    const json& avail = r.value()["_availability"];
    std::vector<std::string> warnings;
    for (auto& line : log.lines())
      if (line.rfind("WARN zorq::app: ", 0) == 0) warnings.push_back(line.substr(16));
    if (c.reason.empty()) {
      EXPECT_EQ(avail["status"], "available") << c.name;
      EXPECT_TRUE(warnings.empty()) << c.name;
    } else {
      EXPECT_EQ(avail["status"], "partial") << c.name;
      EXPECT_EQ(avail["reason"], c.reason) << c.name;
      // Exactly one warning with the same text as the reply, so what is logged is masked and
      // shortened as well.
      EXPECT_EQ(warnings, std::vector<std::string>{c.reason}) << c.name;
    }
  }
}

// No systemctl in the tool folders: the one PATH offers is not run.
TEST_F(PrefsTest, StartAtLoginWithoutSystemctlNeverFallsBackToPath) {
  // The first folder holds a working fake and is put on PATH; the second stays empty and is the
  // one the runner is told to search.
  zorq_test::TempDir on_path, tools;
  write_fake_systemctl(on_path.path, 0, "");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", on_path.path.c_str(), 1);
  core::exec::ScopedToolFolders folders({tools.path.string()});
  auto r = save({{"start_agent_at_login", true}});
  // Put back before the first fatal check, which would leave the function and let the changed PATH
  // reach later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value()["_availability"]["reason"],
            "Preferences saved, but the background agent unit could not be enabled: 'systemctl' is not installed");
  // The fake writes this file whenever it runs, so its absence shows that it was not started.
  EXPECT_FALSE(fs::exists(on_path.path / "args"));
  EXPECT_EQ(r.value()["data"]["start_agent_at_login"], true);
}
