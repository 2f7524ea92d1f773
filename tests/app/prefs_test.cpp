#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "core/history.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "modules/mod.hpp"
#include "app_folders.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;

namespace {
struct PrefsTest : zorq_test::AppFolders {
  core::AppResult<json> save(const json& patch) { return modules::query("app.save_prefs", json{{"prefs", patch}}); }
  json last_audit() {
    auto lines = core::history::audit_log().read_recent(1);
    return lines.empty() ? json() : lines[0];
  }
};

const std::vector<std::string> kDeclared = {
    "theme",          "language",       "monitor_interval_secs", "refresh_secs",       "log_retention_days",
    "metrics_retention_days", "dashboard", "thresholds",         "local_only",         "record_history",
    "reduce_motion",  "font_scale",     "high_contrast",         "start_agent_at_login", "first_run_done",
    "confirm_low_risk", "show_commands", "api_enabled",           "api_port"};
}  // namespace

TEST_F(PrefsTest, DefaultsWithoutAFile) {
  auto r = modules::query("app.prefs", nullptr);
  ASSERT_TRUE(r);
  const json& d = r.value()["data"];
  EXPECT_EQ(r.value()["_availability"]["status"], "available");
  EXPECT_EQ(d.size(), 19u);
  EXPECT_EQ(d["theme"], "system");
  EXPECT_EQ(d["monitor_interval_secs"], 2);
  EXPECT_EQ(d["api_port"], 47821);
  EXPECT_EQ(d["thresholds"], json({{"disk_free_pct", 10.0}}));
  const json& widgets = d["dashboard"]["widgets"];
  ASSERT_EQ(widgets.size(), 14u);
  EXPECT_EQ(d["dashboard"]["layout"], "comfortable");
  for (size_t i = 0; i < widgets.size(); ++i) {
    EXPECT_EQ(widgets[i]["order"], i);
    bool wide = widgets[i]["id"] == "cpu" || widgets[i]["id"] == "network";
    EXPECT_EQ(widgets[i]["size"], wide ? "wide" : "normal");
  }
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(PrefsTest, EveryLimitIsRefusedWithItsMessageAndNothingIsWritten) {
  ASSERT_TRUE(save({{"theme", "light"}}));
  const std::string before = zorq_test::read_file(settings());
  struct Case {
    json patch;
    const char* message;  // nullptr: accepted
  };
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
    app::drop_cached_prefs();
    auto r = save(c.patch);
    if (!c.message) {
      EXPECT_TRUE(r) << c.patch.dump() << " " << (r ? "" : r.error().message);
      continue;
    }
    ASSERT_FALSE(r) << c.patch.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, c.message) << c.patch.dump();
    EXPECT_FALSE(r.error().detail || r.error().recovery);
    EXPECT_EQ(zorq_test::read_file(settings()), before) << c.patch.dump();
  }
}

TEST_F(PrefsTest, ReaderRefusalsAreInvalidPreferences) {
  for (json patch : {json{{"api_port", 70000}}, json{{"theme", 3}}, json{{"record_history", "yes"}},
                     json{{"monitor_interval_secs", -1}}}) {
    auto r = save(patch);
    ASSERT_FALSE(r) << patch.dump();
    EXPECT_EQ(r.error().message.rfind("Invalid preferences: ", 0), 0u) << r.error().message;
    EXPECT_FALSE(fs::exists(settings()));
  }
  EXPECT_TRUE(core::history::audit_log().read_recent(1).empty());
}

TEST_F(PrefsTest, ValidSaveWritesAllKeysInDeclaredOrderAndAudits) {
  auto r = save({{"theme", "dark"}, {"thresholds", json::object()}, {"zzz_unknown", 1}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r.value()["data"]["theme"], "dark");
  auto text = zorq_test::read_file(settings());
  auto file = core::json_io::parse_ordered(text);
  ASSERT_TRUE(file);
  std::vector<std::string> keys;
  for (auto it = file->begin(); it != file->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, kDeclared);
  EXPECT_EQ((*file)["thresholds"]["disk_free_pct"], 10.0);
  EXPECT_FALSE(file->contains("zzz_unknown"));
  json audit = last_audit();
  EXPECT_EQ(audit["event"], "preferences_changed");
  EXPECT_EQ(audit["detail"]["keys"], json({"theme", "thresholds", "zzz_unknown"}));

  // The cache serves the saved record; arguments without "prefs" re-save it.
  auto again = modules::query("app.save_prefs", json{{"other", 1}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value()["data"]["theme"], "dark");
  EXPECT_TRUE(last_audit()["detail"]["keys"].is_null());
  EXPECT_EQ(modules::query("app.prefs", nullptr).value()["data"]["theme"], "dark");
}

TEST_F(PrefsTest, ResetKeepsABackupAndMarksTheFirstRunDone) {
  ASSERT_TRUE(save({{"theme", "dark"}, {"api_port", 50000}}));
  const std::string before = zorq_test::read_file(settings());
  auto r = modules::query("app.reset_prefs", nullptr);
  ASSERT_TRUE(r);
  fs::path bak = dir.path / "config/settings.json.bak";
  EXPECT_EQ(r.value()["data"], json({{"reset", true}, {"backup", bak.string()}}));
  EXPECT_EQ(zorq_test::read_file(bak), before);
  auto d = modules::query("app.prefs", nullptr).value()["data"];
  EXPECT_EQ(d["theme"], "system");
  EXPECT_EQ(d["api_port"], 47821);
  EXPECT_EQ(d["first_run_done"], true);
}

TEST_F(PrefsTest, ResetWithoutAFileStillNamesTheBackup) {
  auto r = modules::query("app.reset_prefs", nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::exists(dir.path / "config/settings.json.bak"));
  EXPECT_TRUE(fs::exists(settings()));
}

TEST_F(PrefsTest, CorruptFileGivesDefaultsAndIsMovedAside) {
  zorq_test::write_file(settings(), "{\"theme\": \"dark\", \"theme\": \"light\"}");
  EXPECT_EQ(app::load_prefs().theme, "system");
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_TRUE(fs::exists(dir.path / "config/settings.corrupt"));
}

// "start at login" against a fake systemctl: a private mount namespace with a
// tmpfs over /usr/local/sbin, where the runner looks first. Never the real one.
namespace {
constexpr int kSkip = 77;

struct FakeRun {
  int status = -1;
  json reply;
  std::string args, log;
};

FakeRun run_with_fake_systemctl(const fs::path& dir, int exit_code, const json& patch) {
  fs::path args_file = dir / "systemctl-args";
  fs::path reply_file = dir / "reply.json";
  fs::path log_dir = dir / "logs";
  fs::create_directories(log_dir);
  std::string script = "#!/bin/sh\necho \"$@\" >> '" + args_file.string() + "'\n" +
                       (exit_code ? "echo 'Failed to connect to bus: No medium found' >&2\n" : "") +
                       "exit " + std::to_string(exit_code) + "\n";
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/usr/local/sbin", "tmpfs", 0, "mode=0755") != 0)
      _exit(kSkip);
    int fd = ::open("/usr/local/sbin/systemctl", O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0 || ::write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) _exit(kSkip);
    ::close(fd);
    core::log::LogGuard guard;
    core::log::init_logging_at(log_dir, "app", *core::log::parse_filter("info"), guard);
    auto r = modules::query("app.save_prefs", json{{"prefs", patch}});
    guard = core::log::LogGuard();
    zorq_test::write_file(reply_file, r ? r.value().dump() : r.error().to_json_text());
    _exit(r ? 0 : 1);
  }
  FakeRun out;
  int st = 0;
  waitpid(pid, &st, 0);
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (out.status == kSkip) return out;
  out.reply = core::json_io::parse_or_null(zorq_test::read_file(reply_file));
  out.args = zorq_test::read_file(args_file);
  for (const auto& e : fs::directory_iterator(log_dir)) out.log += zorq_test::read_file(e.path());
  return out;
}
}  // namespace

TEST_F(PrefsTest, StartAtLoginSwitchesTheAgentUnitAndSaysWhenItCannot) {
  auto ok = run_with_fake_systemctl(dir.path / "ok", 0, {{"start_agent_at_login", true}});
  if (ok.status == kSkip) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(ok.status, 0);
  EXPECT_EQ(ok.args, "--user enable --now zerlap-orvan-agent.service\n");
  EXPECT_EQ(ok.reply["_availability"]["status"], "available");
  EXPECT_EQ(ok.reply["data"]["start_agent_at_login"], true);

  auto failed = run_with_fake_systemctl(dir.path / "failed", 1, {{"start_agent_at_login", false}});
  ASSERT_EQ(failed.status, 0);
  EXPECT_EQ(failed.args, "--user disable --now zerlap-orvan-agent.service\n");
  // Saved all the same, and said so.
  EXPECT_EQ(failed.reply["_availability"]["status"], "partial");
  std::string reason = failed.reply["_availability"]["reason"];
  EXPECT_NE(reason.find("could not be disabled"), std::string::npos) << reason;
  EXPECT_NE(reason.find("Background agent unit not installed (install the .deb package)"), std::string::npos);
  EXPECT_NE(reason.find("Failed to connect to bus"), std::string::npos);
  EXPECT_EQ(failed.reply["data"]["start_agent_at_login"], false);
  EXPECT_NE(failed.log.find("WARN zorq::app: Preferences saved, but the background agent unit could not be disabled"),
            std::string::npos)
      << failed.log;
  EXPECT_EQ(core::json_io::parse_or_null(zorq_test::read_file(settings()))["start_agent_at_login"], false);
}
