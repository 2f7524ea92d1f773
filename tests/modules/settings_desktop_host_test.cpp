// Desktop settings and the host, time and locale queries against fake tools
// and fixture roots.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "modules/settings/desktop.hpp"
#include "modules/settings/host.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// gsettings answering a few keys; accent-color is unknown to it.
void fake_gsettings(const zorq_test::FakeTools& tools) {
  tools.add("gsettings",
            "case \"$2 $3\" in\n"
            "'org.gnome.desktop.interface gtk-theme') printf \"'Yaru'\\r\\n\" ;;\n"
            "'org.gnome.desktop.interface color-scheme') echo \"'prefer-dark'\" ;;\n"
            "'org.gnome.desktop.interface text-scaling-factor') echo 1.25 ;;\n"
            "'org.gnome.desktop.interface font-name') echo ;;\n"
            "'org.gnome.desktop.interface enable-animations') echo true ;;\n"
            "'org.gnome.shell favorite-apps') echo \"['firefox.desktop', 'org.gnome.Nautilus.desktop']\" ;;\n"
            "'org.gnome.desktop.a11y.interface high-contrast') echo false ;;\n"
            "'org.gnome.desktop.input-sources sources') echo \"[('xkb', 'us')]\" ;;\n"
            "*) echo 'No such key' >&2; exit 1 ;;\n"
            "esac\n");
}
}  // namespace

TEST(SettingsDesktop, LoginScreenLines) {
  struct {
    const char* conf;
    bool wayland;
  } wayland[] = {
      {"", true},
      {"[daemon]\n# Uncomment the line below to force the login screen to use Xorg\n#WaylandEnable=false\n", true},
      {"  #  WaylandEnable=false", true},
      {"WaylandEnable=false", false},
      {"[daemon]\n  WaylandEnable=false\r\n", false},
      {"WaylandEnable=true", true},
      {"WaylandEnable = false", true},
  };
  for (const auto& c : wayland) EXPECT_EQ(settings::gdm_wayland(c.conf), c.wayland) << c.conf;
  struct {
    const char* conf;
    bool on;
  } autologin[] = {
      {"AutomaticLoginEnable=true", true},     {"[daemon]\n  AutomaticLoginEnable = true\n", true},
      {"AutomaticLoginEnable=True", false},    {"#AutomaticLoginEnable=true", false},
      {"#  AutomaticLoginEnable = true", false}, {"AutomaticLogin=true", false},
      {"", false},
  };
  for (const auto& c : autologin) EXPECT_EQ(settings::gdm_autologin(c.conf), c.on) << c.conf;
}

TEST(SettingsDesktop, FixtureRootWithFakeTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  fake_gsettings(tools);
  tools.prints("gnome-shell", "GNOME Shell 46.0\n");
  zorq_test::ScopedEnv a("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  zorq_test::ScopedEnv b("DESKTOP_SESSION", "ubuntu");
  zorq_test::ScopedEnv c("XDG_SESSION_TYPE", nullptr);
  zorq_test::ScopedEnv e("WAYLAND_DISPLAY", "wayland-0");
  zorq_test::ScopedEnv f("DISPLAY", nullptr);

  auto env = settings::desktop(tools.host(zorq_test::fixture("settings/machine"))).value;
  EXPECT_EQ(env["_availability"], (json{{"status", "available"}}));
  const json& data = env["data"];
  EXPECT_EQ(data["display_manager"], "gdm3");
  EXPECT_EQ(data["display_manager_unit"], "/lib/systemd/system/gdm3.service");
  EXPECT_EQ(data["gdm_wayland"], true);  // the stock comment does not count
  EXPECT_EQ(data["autologin"], true);
  EXPECT_EQ(data["desktop"], "ubuntu:GNOME");
  EXPECT_EQ(data["session"], "ubuntu");
  EXPECT_EQ(data["type"], nullptr);
  EXPECT_EQ(data["wayland_display"], "wayland-0");
  EXPECT_EQ(data["x_display"], nullptr);
  EXPECT_EQ(data["gnome_shell"], "GNOME Shell 46.0");
  EXPECT_EQ(data["theme"], (json{{"accent", nullptr},
                                 {"color_scheme", "prefer-dark"},
                                 {"font", ""},
                                 {"gtk", "Yaru"},
                                 {"icons", nullptr},
                                 {"text_scaling", 1.25}}));
  EXPECT_EQ(data["favorites"], (json{"firefox.desktop", "org.gnome.Nautilus.desktop"}));
  EXPECT_EQ(data["extensions"], nullptr);
  EXPECT_EQ(data["animations"], true);
  EXPECT_EQ(data["accessibility"], (json{{"high_contrast", false}, {"large_text", 1.25}, {"screen_reader", nullptr}}));
}

TEST(SettingsDesktop, DisplayManagerLinkShapes) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};  // no gsettings, no gnome-shell
  zorq_test::TempDir root;
  const fs::path link = root.path / "etc/systemd/system/display-manager.service";
  fs::create_directories(link.parent_path());
  struct {
    const char* target;
    json name;
  } cases[] = {{"/lib/systemd/system/lightdm.service", "lightdm"},
               {"../x/a.b.service", "a.b"},
               {"gdm3", "gdm3"},
               {"/usr/lib/.hidden", ".hidden"}};
  for (const auto& c : cases) {
    fs::remove(link);
    fs::create_symlink(c.target, link);
    const json data = settings::desktop(tools.host(root.path)).value["data"];
    EXPECT_EQ(data["display_manager"], c.name) << c.target;
    EXPECT_EQ(data["display_manager_unit"], c.target);
  }
  fs::remove(link);
  zorq_test::write_file(link, "[Unit]\n");  // a file, not a link
  const json data = settings::desktop(tools.host(root.path)).value["data"];
  EXPECT_EQ(data["display_manager"], nullptr);
  EXPECT_EQ(data["display_manager_unit"], nullptr);
  EXPECT_EQ(data["gdm_wayland"], nullptr);  // no GDM at all
  EXPECT_EQ(data["autologin"], false);
  fs::create_directories(root.path / "etc/gdm3");
  EXPECT_EQ(settings::desktop(tools.host(root.path)).value["data"]["gdm_wayland"], true);  // GDM, no custom.conf
  EXPECT_EQ(data["gnome_shell"], nullptr);
  for (const char* k : {"accent", "color_scheme", "font", "gtk", "icons", "text_scaling"})
    EXPECT_EQ(data["theme"][k], nullptr) << k;
  EXPECT_EQ(data["accessibility"].size(), 3u);
  for (const auto& [k, v] : data["accessibility"].items()) EXPECT_EQ(v, nullptr) << k;
}

TEST(SettingsHost, SystemWithFakeTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  fake_gsettings(tools);
  tools.prints("hostnamectl", R"({"Hostname":"box","Chassis":"laptop"})" "\n");
  tools.add("timedatectl",
            "case \"$1\" in\n"
            "show) printf 'Timezone=UTC\\nNTP=yes\\nno equals sign\\nX=a=b\\nTimezone=Europe/Berlin\\n' ;;\n"
            "show-timesync) printf 'ServerName=ntp.ubuntu.com\\n'; exit 1 ;;\n"
            "timesync-status) printf '       Server: 192.0.2.1\\n' ;;\n"
            "esac\n");
  tools.prints("localectl", "   System Locale: LANG=en_US.UTF-8\n", 0);
  tools.add("locale",
            "if [ \"$1\" = first_weekday ]; then echo 2; exit 0; fi\n"
            "printf 'd_fmt=\"%%m/%%d/%%Y\"\\nd_t_fmt=\"x\"\\n t_fmt=\"indented\"\\nt_fmt=\"%%r\"\\nt_fmt_ampm=\"y\"\\n"
            "decimal_point=\".\"\\ncurrency_symbol=\"$\"\\nint_curr_symbol=\"USD \"\\n'\n");
  zorq_test::ScopedEnv lang("LANG", "de_DE.UTF-8");

  auto env = settings::system(tools.host()).value;
  EXPECT_EQ(env["_availability"], (json{{"status", "available"}}));
  const json& data = env["data"];
  EXPECT_EQ(data["hostname"], (json{{"Hostname", "box"}, {"Chassis", "laptop"}}));
  EXPECT_EQ(data["time"], (json{{"Timezone", "Europe/Berlin"}, {"NTP", "yes"}, {"X", "a=b"}}));
  EXPECT_EQ(data["timesync"], json::object());  // printed by a run that failed: no settings
  EXPECT_EQ(data["timesync_status"], "       Server: 192.0.2.1\n");
  EXPECT_EQ(data["locale"], "   System Locale: LANG=en_US.UTF-8\n");
  EXPECT_EQ(data["keyboard_gnome"], "[('xkb', 'us')]");
  EXPECT_EQ(data["region"], nullptr);  // gsettings failed
  EXPECT_EQ(data["lang_env"], "de_DE.UTF-8");
  EXPECT_EQ(data["first_weekday"], "2");
  EXPECT_EQ(data["formats"],
            (json{"Date format: 12/31/2026", "Time format: 01:45:30 PM", "Decimal point: .", "Currency symbol: $"}));
}

TEST(SettingsHost, WithoutSystemdTools) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("hostnamectl", "not json\n");
  tools.prints("timedatectl", "System has not been booted with systemd as init system (PID 1). Can't operate.\n", 1);
  zorq_test::ScopedEnv lang("LANG", nullptr);
  zorq_test::TempDir root, empty;
  zorq_test::write_file(root.path / "etc/hostname", "box\n");
  zorq_test::write_file(root.path / "etc/os-release", "NAME=\"Ubuntu\"\nPRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\n");
  zorq_test::write_file(root.path / "etc/timezone", "Europe/Berlin\n");
  zorq_test::write_file(root.path / "proc/sys/kernel/ostype", "Linux\n");
  zorq_test::write_file(root.path / "proc/sys/kernel/osrelease", "6.8.0-49-generic\n");
  // The facts come from the files the tools would have read, naming them.
  const json files = settings::system(tools.host(root.path)).value["data"];
  EXPECT_EQ(files["hostname"], (json{{"StaticHostname", "box"},
                                     {"OperatingSystemPrettyName", "Ubuntu 24.04.1 LTS"},
                                     {"KernelName", "Linux"},
                                     {"KernelRelease", "6.8.0-49-generic"}}));
  EXPECT_EQ(files["hostname_source"], "/etc/hostname, /etc/os-release and uname");
  EXPECT_EQ(files["time"]["Timezone"], "Europe/Berlin");
  EXPECT_TRUE(files["time"]["TimeUSec"].is_string());
  EXPECT_EQ(files["time_source"], "/etc/timezone and the system clock");
  fs::create_directories(root.path / "usr/share/zoneinfo/Asia");
  fs::remove(root.path / "etc/timezone");
  fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", root.path / "etc/localtime");
  EXPECT_EQ(settings::system(tools.host(root.path)).value["data"]["time"]["Timezone"], "Asia/Tokyo");

  const json data = settings::system(tools.host(empty.path)).value["data"];
  EXPECT_EQ(data["hostname"], nullptr);
  EXPECT_EQ(data["hostname_source"], nullptr);
  EXPECT_FALSE(data["time"].contains("Timezone"));
  EXPECT_EQ(data["time_source"], "the system clock");
  EXPECT_EQ(data["timesync"], json::object());
  EXPECT_EQ(data["timesync_status"], nullptr);
  EXPECT_EQ(data["locale"], "");
  EXPECT_EQ(data["keyboard_gnome"], nullptr);
  EXPECT_EQ(data["region"], nullptr);
  EXPECT_EQ(data["lang_env"], nullptr);
  EXPECT_EQ(data["first_weekday"], nullptr);
  EXPECT_EQ(data["formats"], json::array());
  auto tz = settings::timezones(tools.host()).value;
  EXPECT_EQ(tz["_availability"]["status"], "available");
  EXPECT_EQ(tz["data"], json::array());
  auto loc = settings::locales(tools.host()).value;
  EXPECT_EQ(loc["_availability"]["status"], "available");
  EXPECT_EQ(loc["data"], (json{{"generated", json::array()}, {"keymaps_count", 0}}));
}

TEST(SettingsHost, TimezonesAndLocales) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("timedatectl", "[ \"$1\" = list-timezones ] && printf 'Africa/Abidjan\\nEurope/Berlin\\nUTC\\n'\n");
  tools.add("localectl",
            "case \"$1\" in\n"
            "list-locales) printf 'C.UTF-8\\r\\nen_US.UTF-8\\n' ;;\n"
            "list-x11-keymap-layouts) printf 'us\\nde\\nfr\\n' ;;\n"
            "esac\n");
  EXPECT_EQ(settings::timezones(tools.host()).value["data"], (json{"Africa/Abidjan", "Europe/Berlin", "UTC"}));
  EXPECT_EQ(settings::locales(tools.host()).value["data"],
            (json{{"generated", {"C.UTF-8", "en_US.UTF-8"}}, {"keymaps_count", 3}}));
}
