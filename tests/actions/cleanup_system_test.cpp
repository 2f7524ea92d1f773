// The system categories on a fixture tree standing for "/": APT's archive
// folder, /var/crash, /var/log with its journal, and snapd on a socket in the
// tree. apt-get, journalctl and snap are fake scripts in an injected tool
// folder that record their arguments, so nothing outside the test's folders
// runs or changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "core/exec.hpp"
#include "core/tasks.hpp"
#include "actions/native/cleanup_run.hpp"
#include "modules/cleanup/history.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"
#include "modules/cleanup_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using CsSink = zorq_cleanup_test::Sink;
using zorq_cleanup_test::aged_file;
using zorq_cleanup_test::item_paths;

// A home, config and data folder, a tree for "/", and a tool folder whose
// scripts append "name arg..." to calls.log and exit with the code found in
// "<name>.code" (0 when absent), printing "<name>.err" on standard error.
struct CsMachine {
  zorq_test::TempDir t;
  fs::path home = t.path / "h";
  fs::path base = t.path / "root";
  fs::path tools = t.path / "tools";
  zorq_test::ScopedEnv h{"HOME", home.c_str()};
  zorq_test::ScopedEnv c{"ZORQ_CONFIG_DIR", (t.path / "c").c_str()};
  zorq_test::ScopedEnv d{"ZORQ_DATA_DIR", (t.path / "d").c_str()};
  std::optional<core::exec::ScopedToolFolders> folders;
  CsMachine() {
    fs::create_directories(home);
    fs::create_directories(tools);
    for (const char* name : {"apt-get", "journalctl", "snap"}) {
      const fs::path script = tools / name;
      zorq_test::write_file(script, "#!/bin/sh\n"
                                    "echo \"" + std::string(name) + " $*\" >> '" + (tools / "calls.log").string() + "'\n"
                                    "t='" + tools.string() + "/" + name + "'\n"
                                    "[ -f \"$t.err\" ] && cat \"$t.err\" >&2\n"
                                    "[ -f \"$t.code\" ] && exit \"$(cat \"$t.code\")\"\n"
                                    "exit 0\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    folders.emplace(std::vector<std::string>{tools.string()});
    app::drop_cached_prefs();
  }
  ~CsMachine() { app::drop_cached_prefs(); }
  cleanup::Roots roots() const { return cleanup::Roots{home, base, nullptr}; }
  actions::native::CleanupRunOptions run_options() const { return actions::native::CleanupRunOptions{roots(), {}}; }
  std::string calls() const {
    return fs::exists(tools / "calls.log") ? zorq_test::read_file(tools / "calls.log") : std::string();
  }
  void fail(const char* tool, int code, const std::string& err) {
    zorq_test::write_file(tools / (std::string(tool) + ".code"), std::to_string(code));
    zorq_test::write_file(tools / (std::string(tool) + ".err"), err);
  }
};

}  // namespace

// Crash reports and rotated logs: by name and age, the user's exclusions
// kept, links in the world-writable folder never followed, the journal
// folder left to journalctl.
TEST(CleanupSystem, CrashAndOldLogsFromTheTree) {
  CsMachine m;
  zorq_test::TempDir outside;
  aged_file(outside.path / "secret.crash", 9, 40);
  const fs::path crash = m.base / "var/crash", log = m.base / "var/log";
  aged_file(crash / "old.crash", 100, 10);
  aged_file(crash / "old.upload", 20, 10);
  aged_file(crash / "old.uploaded", 3, 10);
  aged_file(crash / "new.crash", 50, 2);
  aged_file(crash / "old.txt", 7, 10);
  aged_file(crash / "kept.crash", 11, 10);
  aged_file(crash / "sub/deep.crash", 13, 10);
  fs::create_symlink(outside.path / "secret.crash", crash / "link.crash");
  aged_file(log / "syslog.1", 1000, 31);
  aged_file(log / "syslog.2.gz", 500, 31);
  aged_file(log / "apt/history.log.1.gz", 70, 45);
  aged_file(log / "dpkg.log.old", 30, 40);
  aged_file(log / "kern.log.1", 60, 5);  // too new
  aged_file(log / "syslog", 90, 60);     // not rotated
  aged_file(log / "journal/abc/system@1.journal.gz", 80, 60);
  aged_file(log / "private/kept.gz", 40, 60);
  zorq_test::write_file(cleanup::exclusions_path(),
                        json({(crash / "kept.crash").string(), (log / "private/").string()}).dump());

  const auto crash_items = cleanup::scan_category("crash", m.roots());
  EXPECT_EQ(item_paths(crash_items), (std::set<std::string>{(crash / "old.crash").string(), (crash / "old.upload").string(),
                                                           (crash / "old.uploaded").string(),
                                                           (crash / "sub/deep.crash").string()}));
  EXPECT_EQ(cleanup::totals_of("crash", crash_items), (std::pair<uint64_t, uint64_t>{136, 4}));
  EXPECT_EQ(item_paths(cleanup::scan_category("old_logs", m.roots())),
            (std::set<std::string>{(log / "syslog.1").string(), (log / "syslog.2.gz").string(),
                                   (log / "apt/history.log.1.gz").string(), (log / "dpkg.log.old").string()}));

  CsSink sink;
  auto r = actions::native::clean_categories({"crash", "old_logs"}, sink, m.run_options());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["per_category"], json({{{"category", "crash"}, {"freed", 136}},
                                         {{"category", "old_logs"}, {"freed", 1600}}}));
  EXPECT_EQ((*r)["freed"], 1736);
  EXPECT_EQ((*r)["errors"], json::array());
  for (const fs::path& gone : {crash / "old.crash", crash / "sub/deep.crash", log / "syslog.1", log / "dpkg.log.old"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const fs::path& kept : {crash / "new.crash", crash / "old.txt", crash / "kept.crash", log / "kern.log.1",
                               log / "syslog", log / "journal/abc/system@1.journal.gz", log / "private/kept.gz",
                               outside.path / "secret.crash"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(crash / "link.crash"));
  EXPECT_EQ(m.calls(), "");  // no tool for these two
}

// APT's archive: the scan sizes the packages, the run is "apt-get clean"
// alone and frees nothing by its own count; a failing apt-get becomes an
// error text, a missing one stops the run without a history line.
TEST(CleanupSystem, AptCacheRunsAptGetClean) {
  CsMachine m;
  const fs::path archives = m.base / "var/cache/apt/archives";
  aged_file(archives / "a_1_amd64.deb", 300);
  aged_file(archives / "b_2_all.deb", 200);
  aged_file(archives / "lock", 0);
  aged_file(archives / "notes.txt", 9);
  const auto items = cleanup::scan_category("apt_cache", m.roots());
  EXPECT_EQ(item_paths(items), (std::set<std::string>{(archives / "a_1_amd64.deb").string(),
                                                     (archives / "b_2_all.deb").string()}));
  EXPECT_EQ(cleanup::totals_of("apt_cache", items), (std::pair<uint64_t, uint64_t>{500, 2}));

  CsSink sink;
  auto r = actions::native::clean_categories({"apt_cache"}, sink, m.run_options());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(m.calls(), "apt-get clean\n");
  EXPECT_EQ((*r)["freed"], 0);
  EXPECT_TRUE(fs::exists(archives / "a_1_amd64.deb"));  // apt-get's to remove, not ours

  m.fail("apt-get", 100, "E: Could not get lock /var/cache/apt/archives/lock\n");
  r = actions::native::clean_categories({"apt_cache"}, sink, m.run_options());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["errors"], json({"E: Could not get lock /var/cache/apt/archives/lock\n"}));
  EXPECT_EQ(cleanup::history().value["data"].size(), 2u);

  fs::remove(m.tools / "apt-get");
  r = actions::native::clean_categories({"crash", "apt_cache"}, sink, m.run_options());
  ASSERT_FALSE(r);
  EXPECT_EQ(cleanup::history().value["data"].size(), 2u);
}

// The journal's archived files past the retention count as reclaimable; the
// bytes count as freed only when the vacuum exits 0.
TEST(CleanupSystem, JournalFreedOnlyWhenTheVacuumSucceeds) {
  CsMachine m;
  zorq_test::write_file(m.t.path / "c/settings.json", R"({"log_retention_days": 10})");
  app::drop_cached_prefs();
  const fs::path j = m.base / "var/log/journal/0123";
  aged_file(j / "system@0005-0001.journal~", 4000, 20);
  aged_file(j / "user-1000@0006-0002.journal", 1000, 12);
  aged_file(j / "system@0007-0003.journal", 500, 5);  // within the retention
  aged_file(j / "system.journal", 9000, 40);          // the active file
  const auto items = cleanup::scan_category("journal", m.roots());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].size, 5000u);
  EXPECT_EQ(cleanup::totals_of("journal", items), (std::pair<uint64_t, uint64_t>{5000, 1}));

  struct Case {
    int code;
    uint64_t freed;
    size_t errors;
  };
  for (const Case& c : {Case{0, 5000, 0}, Case{1, 0, 1}}) {
    if (c.code) m.fail("journalctl", c.code, "Failed to vacuum: Permission denied\n");
    fs::remove(m.tools / "calls.log");
    CsSink sink;
    auto r = actions::native::clean_categories({"journal"}, sink, m.run_options());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(m.calls(), "journalctl --vacuum-time=10d\n");
    EXPECT_EQ((*r)["freed"], c.freed) << c.code;
    EXPECT_EQ((*r)["errors"].size(), c.errors) << c.code;
    EXPECT_TRUE(fs::exists(j / "system@0005-0001.journal~"));  // journalctl's to remove
  }
}

// Disabled revisions from snapd: names and revisions that would reach snap's
// command line unchecked are skipped; each removal is its own snap call and a
// failing one frees nothing.
TEST(CleanupSystem, SnapRevisionsFromSnapd) {
  CsMachine m;
  fs::create_directories(m.base / "run");
  const json snaps = {
      {"type", "sync"},
      {"result",
       {{{"name", "core22"}, {"revision", "1380"}, {"status", "installed"}},
        {{"name", "core22"}, {"revision", "1400"}, {"status", "active"}},
        {{"name", "hello"}, {"revision", "x2"}, {"status", "installed"}},
        {{"name", "gone"}, {"revision", "7"}, {"status", "installed"}},
        {{"name", "-rm"}, {"revision", "1"}, {"status", "installed"}},
        {{"name", "Bad Name"}, {"revision", "1"}, {"status", "installed"}},
        {{"name", "ok"}, {"revision", "1;reboot"}, {"status", "installed"}},
        {{"name", "ok"}, {"revision", "x"}, {"status", "installed"}},
        {{"name", "ok"}, {"revision", ""}, {"status", "installed"}},
        {{"name", "ok"}, {"revision", 5}, {"status", "installed"}},
        {{"revision", "5"}, {"status", "installed"}},
        json(3)}}};
  zorq_test::FakeEngine snapd(m.base / "run/snapd.socket", {{"GET /v2/snaps?select=all", {200, snaps.dump()}}});
  ASSERT_TRUE(snapd.listening());
  aged_file(m.base / "var/lib/snapd/snaps/core22_1380.snap", 700);
  aged_file(m.base / "var/lib/snapd/snaps/hello_x2.snap", 40);
  const auto items = cleanup::scan_category("snap_old_revisions", m.roots());
  EXPECT_EQ(item_paths(items), (std::set<std::string>{"snap:core22:1380", "snap:hello:x2", "snap:gone:7"}));
  EXPECT_EQ(cleanup::totals_of("snap_old_revisions", items), (std::pair<uint64_t, uint64_t>{740, 2}));

  // snap fails for hello only.
  zorq_test::write_file(m.tools / "snap",
                        "#!/bin/sh\necho \"snap $*\" >> '" + (m.tools / "calls.log").string() +
                            "'\n[ \"$2\" = hello ] && { echo 'error: cannot remove' >&2; exit 1; }\nexit 0\n");
  CsSink sink;
  auto r = actions::native::clean_categories({"snap_old_revisions"}, sink, m.run_options());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(m.calls(), "snap remove core22 --revision=1380\nsnap remove hello --revision=x2\n"
                       "snap remove gone --revision=7\n");
  EXPECT_EQ((*r)["freed"], 700);
  EXPECT_EQ((*r)["errors"], json({"error: cannot remove\n"}));
}
