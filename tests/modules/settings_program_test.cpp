// The settings queries through the built program: on this machine, checked
// against its own files and tools; and with fake systemd, boot and GNOME
// tools in a private mount namespace (a tmpfs over /usr/local/sbin, searched
// first) and the panel fixture over /usr/share/applications.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/gvariant.hpp"
#include "core/util/text.hpp"
#include "modules/settings/readers.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Standard output of a shell command and its exit status.
std::pair<std::string, int> settings_sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {out, -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {out, ::pclose(p)};
}

json settings_query(const std::string& name) {
  zorq_test::TempDir home, config, data;
  auto r = zorq_test::run_program({"--query", name}, {"HOME=" + home.path.string(),
                                                      "ZORQ_CONFIG_DIR=" + config.path.string(),
                                                      "ZORQ_DATA_DIR=" + data.path.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out, nullptr, false);
}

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

TEST(SettingsProgram, KernelAndSystemdAgreeWithThisMachine) {
  const json k = settings_query("settings.kernel_params")["data"];
  ASSERT_EQ(k["sysctl"].size(), 17u);
  for (const auto& s : k["sysctl"]) {
    if (s["value"].is_null()) continue;
    std::string rel = s["key"];
    std::replace(rel.begin(), rel.end(), '.', '/');
    EXPECT_EQ(s["value"], core::util::trim(zorq_test::read_file("/proc/sys/" + rel))) << rel;
  }
  const std::string cmdline = zorq_test::read_file("/proc/cmdline");
  EXPECT_EQ(k["params"].size(), core::util::split_words(cmdline).size());
  std::vector<std::string> files;
  for (const auto& f : k["sysctl_files"]) files.push_back(f["file"]);
  std::vector<std::string> expected = {"/etc/sysctl.conf"};
  const std::string listing = settings_sh("ls -U /etc/sysctl.d 2>/dev/null").first;
  for (auto name : core::util::split_lines(listing))
    expected.push_back("/etc/sysctl.d/" + std::string(name));
  EXPECT_EQ(files, expected);
  for (const auto& f : k["sysctl_files"]) {
    std::string lines;
    for (const auto& l : f["settings"]) lines += l.get<std::string>() + "\n";
    const std::string file = f["file"];
    EXPECT_EQ(lines, settings_sh("grep -v '^[[:space:]]*#' '" + file + "' 2>/dev/null | grep =").first) << file;
  }

  const json d = settings_query("settings.systemd")["data"];
  EXPECT_EQ(d["files"].size(), 7u);
  EXPECT_EQ(d["swap"], zorq_test::read_file("/proc/swaps"));
  EXPECT_EQ(d["zram"], !settings_sh("grep '^/dev/zram' /proc/swaps").first.empty());
  auto journal = settings_sh("journalctl --disk-usage 2>/dev/null");
  if (journal.second != -1 && fs::exists("/usr/bin/journalctl")) {
    EXPECT_EQ(d["journal_usage"], core::util::trim(journal.first));
  }
}

TEST(SettingsProgram, FormatsAndThemeAgreeWithThisMachine) {
  const json sys = settings_query("settings.system");
  EXPECT_EQ(sys["_availability"]["status"], "available");
  json formats = json::array();
  const std::string locale = settings_sh("LC_ALL=C.UTF-8 locale -k LC_TIME LC_NUMERIC LC_MONETARY 2>/dev/null | "
                                         "grep -E '^(d_fmt|t_fmt|decimal_point|currency_symbol)='").first;
  for (auto l : core::util::split_lines(locale)) formats.push_back(settings::locale_format_words(l));
  EXPECT_EQ(sys["data"]["formats"], formats);

  const json theme = settings_query("settings.desktop")["data"]["theme"];
  const std::pair<const char*, const char*> keys[] = {{"accent", "accent-color"}, {"color_scheme", "color-scheme"},
                                                      {"font", "font-name"},      {"gtk", "gtk-theme"},
                                                      {"icons", "icon-theme"},    {"text_scaling", "text-scaling-factor"}};
  for (auto [key, gkey] : keys) {
    auto [out, status] = settings_sh(std::string("gsettings get org.gnome.desktop.interface ") + gkey + " 2>/dev/null");
    // Without gsettings the shell exits 127: null as well.
    EXPECT_EQ(theme[key], status == 0 ? core::util::gvariant_value(out) : json(nullptr)) << key;
  }
}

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
