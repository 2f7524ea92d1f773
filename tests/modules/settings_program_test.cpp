// The settings queries through the built program, with fake systemd, boot
// and GNOME tools in a private mount namespace (a tmpfs over /usr/local/sbin,
// searched first) and the panel fixture over /usr/share/applications.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

struct SettingsProgramRun {
  zorq_test::TempDir work, home, config, data;

  void tool(const std::string& name, const std::string& body) {
    zorq_test::write_file(work.path / "tools" / name, "#!/bin/sh\n" + body);
  }

  // Runs each query into OUT/<name>.json; the shell's own output on failure.
  std::string run(const std::vector<std::string>& names) {
    std::string s = "set -e\n"
                    "mount -t tmpfs tmpfs /usr/local/sbin\n"
                    "cp '" + (work.path / "tools").string() + "'/* /usr/local/sbin/\n"
                    "chmod 755 /usr/local/sbin/*\n"
                    "if [ -d /usr/share/applications ]; then\n"
                    "  mount -t tmpfs tmpfs /usr/share/applications\n"
                    "  cp '" + zorq_test::fixture("settings/panels/usr/share/applications").string() +
                    "'/* /usr/share/applications/\n"
                    "fi\n"
                    "export HOME='" + home.path.string() + "' ZORQ_CONFIG_DIR='" + config.path.string() +
                    "' ZORQ_DATA_DIR='" + data.path.string() + "'\n";
    for (const auto& n : names)
      s += "'" + zorq_test::program() + "' --query " + n + " > '" + (work.path / (n + ".json")).string() + "'\n";
    zorq_test::write_file(work.path / "script.sh", s);
    std::string out;
    FILE* p = ::popen(("unshare -m --propagation private /bin/sh '" + (work.path / "script.sh").string() +
                       "' 2>&1; echo \"exit=$?\"").c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) ::pclose(p);
    return out.find("exit=0") != std::string::npos ? "" : out;
  }
  json reply(const std::string& name) {
    return json::parse(zorq_test::read_file(work.path / (name + ".json")), nullptr, false);
  }
};

}  // namespace

TEST(SettingsProgram, FakeToolsInAPrivateNamespace) {
  ZORQ_NEED_TOOL_NAMESPACE();
  SettingsProgramRun r;
  r.tool("hostnamectl",
         "[ \"$1\" = --json=short ] || exit 2\n"
         "echo '{\"Hostname\":\"box\",\"KernelName\":\"Linux\"}'\n");
  r.tool("timedatectl",
         "case \"$1\" in\n"
         "show) printf 'Timezone=Europe/Berlin\\nNTP=yes\\n' ;;\n"
         "show-timesync) printf 'ServerName=ntp.ubuntu.com\\n' ;;\n"
         "timesync-status) printf 'Server: 192.0.2.1\\n' ;;\n"
         "list-timezones) printf 'Europe/Berlin\\nUTC\\n' ;;\n"
         "esac\n");
  r.tool("localectl",
         "case \"$1\" in\n"
         "status) printf 'System Locale: LANG=en_US.UTF-8\\n' ;;\n"
         "list-locales) printf 'C.UTF-8\\nen_US.UTF-8\\n' ;;\n"
         "list-x11-keymap-layouts) printf 'us\\nde\\n' ;;\n"
         "esac\n");
  r.tool("gnome-shell", "echo 'GNOME Shell 46.0'\n");
  r.tool("bootctl", "i=1; while [ $i -le 40 ]; do echo \"bootctl $i\"; i=$((i+1)); done\n");
  r.tool("efibootmgr", "printf 'BootCurrent: 0001\\n'\n");
  r.tool("gnome-control-center", "exit 0\n");
  std::string why = r.run({"settings.system", "settings.timezones", "settings.locales", "settings.boot",
                           "settings.desktop", "settings.panels"});
  ASSERT_EQ(why, "");

  const json sys = r.reply("settings.system");
  EXPECT_EQ(sys["_availability"]["status"], "available");
  EXPECT_EQ(sys["data"]["hostname"], (json{{"Hostname", "box"}, {"KernelName", "Linux"}}));
  EXPECT_EQ(sys["data"]["time"], (json{{"Timezone", "Europe/Berlin"}, {"NTP", "yes"}}));
  EXPECT_EQ(sys["data"]["timesync"], (json{{"ServerName", "ntp.ubuntu.com"}}));
  EXPECT_EQ(sys["data"]["timesync_status"], "Server: 192.0.2.1\n");
  EXPECT_EQ(sys["data"]["locale"], "System Locale: LANG=en_US.UTF-8\n");
  EXPECT_EQ(r.reply("settings.timezones")["data"], (json{"Europe/Berlin", "UTC"}));
  EXPECT_EQ(r.reply("settings.locales")["data"], (json{{"generated", {"C.UTF-8", "en_US.UTF-8"}}, {"keymaps_count", 2}}));

  const json boot = r.reply("settings.boot")["data"];
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += (i > 1 ? "\nbootctl " : "bootctl ") + std::to_string(i);
  EXPECT_EQ(boot["bootctl"], thirty);
  EXPECT_EQ(boot["efibootmgr"], "BootCurrent: 0001\n");

  EXPECT_EQ(r.reply("settings.desktop")["data"]["gnome_shell"], "GNOME Shell 46.0");

  const json panels = r.reply("settings.panels");
  EXPECT_EQ(panels["_availability"]["status"], "available");
  if (fs::is_directory("/usr/share/applications")) {
    ASSERT_EQ(panels["data"].size(), 6u);
    EXPECT_EQ(panels["data"][0]["id"], "noname");
  }
}
