// Startup applications: the session test, and the rows of a temporary home
// folder and a fixture system folder, with a fake systemctl for the user
// manager's enabled services.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/startup.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;
using zorq_test::write_file;

TEST(ServicesStartup, AppliesToTheSession) {
  struct Case {
    software::DesktopEntry keys;
    const char* desktop;
    bool applies;
  } cases[] = {
      {{}, "ubuntu:GNOME", true},
      {{{"OnlyShowIn", "GNOME;Unity;"}}, "ubuntu:GNOME", true},
      {{{"OnlyShowIn", "KDE;"}}, "ubuntu:GNOME", false},
      {{{"NotShowIn", "GNOME;"}}, "ubuntu:GNOME", false},
      {{{"NotShowIn", "KDE;"}}, "ubuntu:GNOME", true},
      {{{"NotShowIn", "KDE;"}}, "", false},   // the empty name is in every value
      {{{"OnlyShowIn", "KDE;"}}, "", true},
      {{{"OnlyShowIn", "XFCE;"}}, "X-Cinnamon", false},
      {{{"OnlyShowIn", "GNOME;"}, {"NotShowIn", "GNOME;"}}, "GNOME", false},
      {{{"NotShowIn", "KDE;"}}, "GNOME:", false},  // a trailing colon names the empty desktop
  };
  for (const auto& c : cases) EXPECT_EQ(services::applies_to_session(c.keys, c.desktop), c.applies) << c.desktop;
}

TEST(ServicesStartup, RowsOfBothFolders) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::ScopedEnv desk("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  const auto user = home.path / ".config/autostart", sys = root.path / "etc/xdg/autostart";
  write_file(sys / "xdg-user-dirs.desktop",
             "[Desktop Entry]\nName=User folders update\nExec=xdg-user-dirs-gtk-update\nOnlyShowIn=GNOME;\n"
             "X-GNOME-Autostart-Phase=Initialization\n");
  write_file(sys / "tracker.desktop",
             "[Desktop Entry]\nName=Tracker\nName[de]=Spurensucher\nComment=Indexer\n"
             "Exec=/usr/bin/tracker --api-key=sk_live_abcdefghijklmnopqrstuvwx\nX-GNOME-Autostart-Delay=15s\n"
             "NotShowIn=KDE;\n");
  write_file(sys / "notes.txt", "");
  write_file(sys / "SHOUT.DESKTOP", "[Desktop Entry]\nName=Loud\n");
  write_file(sys / "sub/inner.desktop", "[Desktop Entry]\nName=Inner\n");
  write_file(user / "xdg-user-dirs.desktop", "[Desktop Entry]\nName=X\nHidden=true\n");
  write_file(user / "empty.desktop", "");

  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("systemctl", R"([{"unit_file":"pipewire.service","state":"enabled","preset":"enabled"}])");
  const json reply = services::startup_apps(tools.host(root.path)).value;
  EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  EXPECT_EQ(tools.calls(), "systemctl --user list-unit-files --type=service --state=enabled -o json --no-pager\n");
  EXPECT_EQ(reply["data"]["user_services_enabled"][0]["unit_file"], "pipewire.service");
  const json& rows = reply["data"]["autostart"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump();  // the user copy hides the system entry; sub/ is not searched
  json by_id;
  for (const auto& r : rows) by_id[r["id"].get<std::string>()] = r;
  // User rows come first.
  EXPECT_EQ(rows[0]["scope"], "user");
  EXPECT_EQ(rows[1]["scope"], "user");
  EXPECT_EQ(by_id["xdg-user-dirs.desktop"],
            (json{{"file", (user / "xdg-user-dirs.desktop").string()}, {"id", "xdg-user-dirs.desktop"},
                  {"name", "X"}, {"comment", nullptr}, {"exec", nullptr}, {"scope", "user"}, {"enabled", false},
                  {"applies_to_session", true}, {"delay", nullptr}, {"phase", nullptr}}));
  EXPECT_EQ(by_id["empty.desktop"]["enabled"], true);
  EXPECT_EQ(by_id["empty.desktop"]["name"], nullptr);
  const json& t = by_id["tracker.desktop"];
  EXPECT_EQ(t["scope"], "system");
  EXPECT_EQ(t["name"], "Tracker");
  EXPECT_EQ(t["delay"], "15s");
  EXPECT_EQ(t["applies_to_session"], true);
  EXPECT_EQ(t["exec"].get<std::string>().find("sk_live"), std::string::npos) << t["exec"];
  EXPECT_FALSE(by_id.contains("SHOUT.DESKTOP"));
}

// Without a user manager its enabled services are unknown, not none: the
// reply is partial with the reason and the autostart entries still read.
TEST(ServicesStartup, NoUserManagerIsNoUserServiceList) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  struct Case {
    const char* what;
    const char* systemctl;  // script body; null: not there
    const char* reason;
  } cases[] = {
      {"no user bus", "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n",
       "User services: Failed to connect to bus: No medium found"},
      {"no systemd", "echo 'System has not been booted with systemd as init system (PID 1).' >&2\nexit 1\n",
       "User services: This system does not run systemd, so services cannot be listed or changed\nDetails: System has "
       "not been booted with systemd as init system (PID 1)."},
      {"not a list", "echo '{\"not\": \"a list\"}'\n", "User services: systemctl printed no list"},
  };
  for (const auto& c : cases) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("systemctl", c.systemctl);
    const json reply = services::startup_apps(tools.host(root.path)).value;
    EXPECT_EQ(reply["_availability"], (json{{"status", "partial"}, {"reason", c.reason}})) << c.what;
    EXPECT_EQ(reply["data"], (json{{"autostart", json::array()}, {"user_services_enabled", nullptr}})) << c.what;
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  EXPECT_EQ(services::startup_apps(none.host(root.path)).value["_availability"]["status"], "partial");
}
