// The automatic-update policy over a fixture root, with systemctl and
// gsettings as fake tools.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/updates/policy.hpp"
#include "support/fixtures.hpp"

namespace {
using nlohmann::json;

TEST(UpdatesPolicy, PeriodicValues) {
  struct Case {
    const char* text;
    const char* key;
    // An empty optional means no value was found, which is distinct from a value that is present
    // but empty.
    std::optional<std::string> want;
  };
  // The value runs from the first quote to the next one, or to the end of the line when no other
  // follows, so an unclosed "3; gives 3; with the semicolon. Empty quotes give an empty string,
  // not nullopt.
  const Case cases[] = {
      {"APT::Periodic::Update-Package-Lists \"1\";\n", "Update-Package-Lists", "1"},
      {"//APT::Periodic::Unattended-Upgrade \"0\";\n", "Unattended-Upgrade", "0"},  // commented out counts
      {"APT::Periodic::Update-Package-Lists 1;\nAPT::Periodic::Update-Package-Lists \"7\";\n", "Update-Package-Lists",
       std::nullopt},  // the first line has no quote: later lines are not tried
      {"APT::Periodic::Download-Upgradeable-Packages \"3;\n", "Download-Upgradeable-Packages", "3;"},
      {"APT::Periodic::Update-Package-Lists \"\";", "Update-Package-Lists", ""},
      {"APT::Periodic::AutocleanInterval \"7\";\r\n", "Update-Package-Lists", std::nullopt},
      {"", "Unattended-Upgrade", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::periodic_value(c.text, c.key), c.want) << c.text;

  // An origin is a quoted text with a colon in it, so "plain-words" is left out. Lines commented
  // out are skipped here, unlike in periodic_value, and a carriage return or a doubled semicolon
  // at the end does no harm. The block around a line is not looked at, which is why the entry
  // under Package-Blacklist appears as well.
  EXPECT_EQ(updates::allowed_origins("Unattended-Upgrade::Allowed-Origins {\n"
                                     "\t\"${distro_id}:${distro_codename}\";\n"
                                     "\t\"${distro_id}:${distro_codename}-security\";\r\n"
                                     "//\t\"${distro_id}:${distro_codename}-updates\";\n"
                                     "  \"${distro_id}ESMApps:${distro_codename}-apps-security\";;\n"
                                     "\t\"plain-words\";\n"
                                     "};\n"
                                     "Unattended-Upgrade::Package-Blacklist {\n\t\"o=Google:foo\";\n};\n"),
            json({"${distro_id}:${distro_codename}", "${distro_id}:${distro_codename}-security",
                  "${distro_id}ESMApps:${distro_codename}-apps-security", "o=Google:foo"}));
  // The first Prompt line wins, so the later "never" is ignored.
  EXPECT_EQ(updates::release_prompt("[DEFAULT]\nPrompt=lts\nPrompt=never\n"), "lts");
  // The key has to start its line; two leading spaces are enough for no match.
  EXPECT_EQ(updates::release_prompt("[DEFAULT]\n  Prompt=lts\n"), std::nullopt);
  // A key with nothing after it gives an empty string, even without a final newline.
  EXPECT_EQ(updates::release_prompt("Prompt="), "");
}

TEST(UpdatesPolicy, DataOverAFixtureRoot) {
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/apt/apt.conf.d/20auto-upgrades",
                        "APT::Periodic::Update-Package-Lists \"1\";\nAPT::Periodic::Unattended-Upgrade \"1\";\n");
  zorq_test::write_file(root.path / "etc/apt/apt.conf.d/50unattended-upgrades",
                        "Unattended-Upgrade::Allowed-Origins {\n\t\"${distro_id}:${distro_codename}-security\";\n};\n");
  // The whole text of this drop-in is expected back as custom_schedule, comment line included.
  zorq_test::write_file(root.path / "etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf",
                        "# Managed by Zerlap Orvan\n[Timer]\n");
  zorq_test::write_file(root.path / "etc/update-manager/release-upgrades", "[DEFAULT]\nPrompt=lts\n");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // $8 is the unit name: "show" is the first argument and the three -p pairs fill the second to
  // the seventh. Echoing it shows that apt_daily and apt_daily_upgrade each come from their own
  // timer. Adding or removing a property in the call would shift the position and break the
  // expected texts.
  tools.add("systemctl", "echo \"NextElapseUSecRealtime=x $8\"\necho 'ActiveState=active'\n");
  // The padding and the newline must be trimmed, as notifier_interval_days is expected to be "7".
  tools.prints("gsettings", "  7\n");
  // This tool has no output to read; having it present is what turns unattended_installed true,
  // against false in the bare case below.
  tools.prints("unattended-upgrade", "");
  json d = updates::policy_data(tools.host(root.path));
  // Day counts stay strings as read from the files. download_days is null because neither fixture
  // file sets its key, and the timer states keep their line breaks.
  EXPECT_EQ(d, (json{{"update_lists_days", "1"},
                     {"download_days", nullptr},
                     {"unattended_days", "1"},
                     {"unattended_installed", true},
                     {"allowed_origins", {"${distro_id}:${distro_codename}-security"}},
                     {"apt_daily", "NextElapseUSecRealtime=x apt-daily.timer\nActiveState=active\n"},
                     {"apt_daily_upgrade", "NextElapseUSecRealtime=x apt-daily-upgrade.timer\nActiveState=active\n"},
                     {"custom_schedule", "# Managed by Zerlap Orvan\n[Timer]\n"},
                     {"notifier_interval_days", "7"},
                     {"release_upgrade_prompt", "lts"}}));
  const std::string calls = tools.calls();
  // The newline at the end pins the unit as the last argument, so the apt-daily-upgrade.timer call
  // cannot satisfy this check.
  EXPECT_NE(calls.find("systemctl show -p NextElapseUSecRealtime -p LastTriggerUSec -p ActiveState apt-daily.timer\n"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("gsettings get com.ubuntu.update-notifier regular-auto-launch-interval\n"), std::string::npos);

  // The same output from runs that failed is no state and no interval.
  tools.add("systemctl", "echo \"NextElapseUSecRealtime=x $8\"\necho 'ActiveState=active'\nexit 1\n");
  // The output is the same as before and only the exit status changes to 1, so the null below
  // comes from the status and not from the text.
  tools.prints("gsettings", "  7\n", 1);
  json failed = updates::policy_data(tools.host(root.path));
  // A failed timer query gives an empty text, while a failed interval query gives null.
  EXPECT_EQ(failed["apt_daily"], "");
  EXPECT_EQ(failed["notifier_interval_days"], nullptr);

  // Nothing there: nulls and empty texts, never a failure.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  zorq_test::TempDir bare;
  // The file exists but its value has no quotes, so update_lists_days is null through the parsing
  // rule and not because the file is absent.
  zorq_test::write_file(bare.path / "etc/apt/apt.conf.d/20auto-upgrades", "APT::Periodic::Update-Package-Lists 1;\n");
  json e = updates::policy_data(none.host(bare.path));
  // The two timer states fall back to empty text and the origins to an empty array; the other
  // values are null, apart from the installed flag, which is false.
  EXPECT_EQ(e, (json{{"update_lists_days", nullptr},
                     {"download_days", nullptr},
                     {"unattended_days", nullptr},
                     {"unattended_installed", false},
                     {"allowed_origins", json::array()},
                     {"apt_daily", ""},
                     {"apt_daily_upgrade", ""},
                     {"custom_schedule", nullptr},
                     {"notifier_interval_days", nullptr},
                     {"release_upgrade_prompt", nullptr}}));
}

}  // namespace
