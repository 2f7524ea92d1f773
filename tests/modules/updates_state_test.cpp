// Held and broken packages, update history and changelogs: rules on texts,
// and the handlers over fake apt-mark, dpkg, apt-get and zcat.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "modules/fake_tools.hpp"
#include "modules/updates/history.hpp"
#include "modules/updates/reboot.hpp"
#include "modules/updates/holds.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

TEST(UpdatesState, HoldsAndBrokenState) {
  EXPECT_EQ(updates::hold_names(""), json::array());
  EXPECT_EQ(updates::hold_names("linux-image-generic\r\nfirefox\n"), json({"linux-image-generic", "firefox"}));

  const std::string consistent = "Package database is consistent.";
  const std::string repair = "Use 'Finish interrupted installations' then 'Repair broken dependencies'.";
  core::exec::CommandOutput clean{"Reading package lists...\n", "", 0};
  core::exec::CommandOutput unmet{"Reading package lists...\n", "E: Unmet dependencies.\n", 100};
  struct Case {
    std::optional<std::string> audit;
    std::optional<core::exec::CommandOutput> check;
    json want;
  };
  const Case cases[] = {
      {"", clean,
       {{"healthy", true}, {"dpkg_audit", ""}, {"apt_check", "Reading package lists...\n"}, {"recommendation", consistent}}},
      {" \n", clean,
       {{"healthy", true}, {"dpkg_audit", " \n"}, {"apt_check", "Reading package lists...\n"}, {"recommendation", consistent}}},
      {"", unmet,
       {{"healthy", false},
        {"dpkg_audit", ""},
        {"apt_check", "Reading package lists...\nE: Unmet dependencies.\n"},
        {"recommendation", repair}}},
      {"The following packages are only half configured:\n foo\n", clean,
       {{"healthy", false},
        {"dpkg_audit", "The following packages are only half configured:\n foo\n"},
        {"apt_check", "Reading package lists...\n"},
        {"recommendation", repair}}},
      // apt-get missing: not healthy; dpkg missing alone does not decide.
      {"", std::nullopt, {{"healthy", false}, {"dpkg_audit", ""}, {"apt_check", nullptr}, {"recommendation", repair}}},
      {std::nullopt, clean,
       {{"healthy", true}, {"dpkg_audit", ""}, {"apt_check", "Reading package lists...\n"}, {"recommendation", consistent}}},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::broken_of(c.audit, c.check), c.want) << c.want.dump();

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("apt-mark", "vim\n");
  tools.prints("dpkg", "");
  tools.add("apt-get", "echo 'E: broken'\necho 'detail' >&2\nexit 100\n");
  EXPECT_EQ(updates::holds(tools.host()).value["data"], json({"vim"}));
  json b = updates::broken(tools.host()).value["data"];
  EXPECT_EQ(b["healthy"], false);
  EXPECT_EQ(b["apt_check"], "E: broken\ndetail\n");
  EXPECT_EQ(tools.calls(), "apt-mark showhold\ndpkg --audit\napt-get check -q -o Debug::NoLocking=1\n");
}

TEST(UpdatesState, HistoryOverSoftwareHistory) {
  json apt = json::array();
  for (int i = 12; i >= 1; --i) {
    json t = {{"start", "2025-01-" + std::to_string(i)}, {"error", nullptr}};
    if (i % 4 == 0) t["error"] = "Sub-process returned an error code";
    if (i == 11) t.erase("error");
    apt.push_back(t);
  }
  const json software = {{"apt", apt}, {"snap", json::array({{{"id", "1"}}})}};
  json h = updates::history_of(software, json::array({"last"}), 5);
  ASSERT_EQ(h["transactions"].size(), 5u);
  EXPECT_EQ(h["transactions"][0], apt[0]);  // newest first, copied unchanged
  ASSERT_EQ(h["failed"].size(), 2u);  // of the newest five (12 to 8), 12 and 8
  EXPECT_EQ(h["failed"][0]["start"], "2025-01-12");
  EXPECT_EQ(h["failed"][1]["start"], "2025-01-8");
  EXPECT_EQ(h["snap"], software["snap"]);
  EXPECT_EQ(h["unattended_log"], json({"last"}));
  EXPECT_EQ(updates::history_of(software, json::array(), 0)["transactions"], json::array());
  EXPECT_EQ(updates::history_of(software, json::array(), UINT64_MAX)["transactions"].size(), 12u);
  EXPECT_EQ(updates::history_of(software, json::array(), UINT64_MAX)["failed"].size(), 3u);
  json none = updates::history_of(json(nullptr), json::array(), 5);
  EXPECT_EQ(none["transactions"], json::array());
  EXPECT_TRUE(none["snap"].is_null());

  // The log's last 200 lines, last first, read from the end of the file.
  zorq_test::TempDir dir;
  std::string log;
  for (int i = 1; i <= 250; ++i) log += "line " + std::to_string(i) + "\n";
  zorq_test::write_file(dir.path / "small.log", log);
  json tail = updates::file_tail_reversed(dir.path / "small.log", 200);
  ASSERT_EQ(tail.size(), 200u);
  EXPECT_EQ(tail[0], "line 250");
  EXPECT_EQ(tail[199], "line 51");
  std::string big;
  for (int i = 1; i <= 20'000; ++i) big += "2025-01-01 10:00:00,000 INFO entry " + std::to_string(i) + "\r\n";
  zorq_test::write_file(dir.path / "big.log", big + "no newline at the end");
  tail = updates::file_tail_reversed(dir.path / "big.log", 200);
  ASSERT_EQ(tail.size(), 200u);
  EXPECT_EQ(tail[0], "no newline at the end");
  EXPECT_EQ(tail[1], "2025-01-01 10:00:00,000 INFO entry 20000");
  EXPECT_EQ(tail[199], "2025-01-01 10:00:00,000 INFO entry 19802");
  EXPECT_EQ(updates::file_tail_reversed(dir.path / "absent.log", 200), json::array());
  EXPECT_EQ(updates::file_tail_reversed(dir.path, 200), json::array());
  EXPECT_EQ(updates::last_lines_reversed("a\nb", 5), json({"b", "a"}));
}

TEST(UpdatesState, ChangelogTexts) {
  std::vector<updates::UpgradablePackage> records(2);
  records[0] = {"bash", "5.2-1", "5.2-2", "o", false, false};
  records[1] = {"bash", "x", "y", "o", false, false};
  const std::string note = "Online changelog unavailable (offline or not published); showing the installed version's changelog.";
  EXPECT_EQ(updates::changelog_of("bash", "local", std::nullopt, records),
            (json{{"package", "bash"}, {"from", "5.2-1"}, {"to", "5.2-2"}, {"local_changelog", "local"},
                  {"online_changelog", nullptr}, {"note", note}}));
  json installed = updates::changelog_of("coreutils", "", std::string("online"), records);
  EXPECT_TRUE(installed["from"].is_null());
  EXPECT_TRUE(installed["to"].is_null());
  EXPECT_EQ(installed["online_changelog"], "online");
  EXPECT_EQ(installed["note"], "");
  EXPECT_EQ(updates::first_lines("a\nb\r\nc\n", 2), "a\nb");
  EXPECT_EQ(updates::first_lines("a\nb\n", 0), "");
  EXPECT_EQ(updates::first_lines("a\n", 5), "a");

  // The first 120 lines of the installed version's changelog through zcat.
  zorq_test::TempDir root;
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "  * change " + std::to_string(i) + "\n";
  const fs::path doc = root.path / "usr/share/doc/bash";
  zorq_test::write_file(doc / "changelog.Debian", text);
  auto gz = core::exec::run("gzip", {"-n", (doc / "changelog.Debian").string()}, std::chrono::seconds(30));
  ASSERT_TRUE(gz && gz->code == 0);
  std::string local = updates::local_changelog("bash", core::Host{.root = root.path});
  EXPECT_EQ(local, updates::first_lines(text, 120));
  EXPECT_TRUE(local.ends_with("change 120"));
  EXPECT_EQ(updates::local_changelog("absent", core::Host{.root = root.path}), "");
  zorq_test::write_file(root.path / "usr/share/doc/junk/changelog.Debian.gz", "not gzip");
  EXPECT_EQ(updates::local_changelog("junk", core::Host{.root = root.path}), "");
}

TEST(UpdatesState, ChangelogRefusesBadNamesAndHonoursLocalOnly) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("apt-get", "bash (5.2-2) unstable; urgency=medium\n", 0);
  tools.prints("zcat", "");
  for (std::string bad : {std::string("Bash"), std::string("-x"), std::string("a b"), std::string(200, 'a'),
                          std::string("ba\0sh", 5), std::string("bash\n"), std::string("")}) {
    auto r = updates::changelog(tools.host(), bad).value;
    EXPECT_EQ(r["_availability"], (json{{"status", "unsupported"}, {"reason", "Invalid package"}})) << bad;
    EXPECT_TRUE(r["data"].is_null());
  }
  EXPECT_EQ(tools.calls(), "");  // nothing ran

  auto online = updates::changelog(tools.host(), "nonexistent-pkg").value["data"];
  EXPECT_EQ(online["online_changelog"], "bash (5.2-2) unstable; urgency=medium");
  EXPECT_NE(tools.calls().find("apt-get changelog -- nonexistent-pkg\n"), std::string::npos);

  ASSERT_TRUE(app::save_prefs(json{{"prefs", {{"local_only", true}}}}));
  ASSERT_TRUE(app::load_prefs().local_only);
  const std::string before = tools.calls();
  auto local = updates::changelog(tools.host(), "nonexistent-pkg").value["data"];
  EXPECT_TRUE(local["online_changelog"].is_null());
  EXPECT_EQ(local["local_changelog"], "");
  EXPECT_EQ(local["note"], "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.");
  EXPECT_EQ(tools.calls().find("apt-get changelog", before.size()), std::string::npos);

  // The release check asks the release server: refused with the same reason, nothing run.
  tools.prints("do-release-upgrade", "New release '26.04' available.\n", 0);
  const std::string before_release = tools.calls();
  auto release = updates::release_upgrade(tools.host()).value;
  EXPECT_EQ(release["_availability"],
            (json{{"status", "unsupported"},
                  {"reason", "Local-only mode is enabled (App Settings → Privacy); internet tests are disabled."}}));
  EXPECT_TRUE(release["data"].is_null());
  EXPECT_EQ(tools.calls().find("do-release-upgrade", before_release.size()), std::string::npos);
  fs::remove(app::settings_path());
  app::drop_cached_prefs();
}

}  // namespace
