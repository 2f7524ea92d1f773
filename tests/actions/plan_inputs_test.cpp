// What the planner makes of every action kind and of hostile values: kinds
// without a planner say so, each of the model's fixtures gets an answer, and
// mutated actions give a refusal or a plan whose steps never take an action
// value as an option.
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "disk_shapes.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"

namespace ap = actions::plan;
using nlohmann::json;

namespace {

// The kinds this planner answers; every other kind has no planner yet.
const std::set<std::string> kPlanned = {
    "apt_update_index", "apt_install", "apt_remove", "apt_reinstall", "apt_upgrade", "apt_full_upgrade",
    "apt_download_only", "apt_autoremove", "apt_clean", "apt_hold", "apt_fix_broken", "dpkg_configure", "add_ppa",
    "remove_ppa", "set_auto_updates", "set_update_schedule", "mount", "unmount", "power_off_drive", "fsck", "format",
    "partition_create", "partition_delete", "partition_grow", "luks_close", "secure_erase_device", "disk_benchmark",
    "smart_self_test", "snap_install", "snap_remove", "snap_refresh", "snap_switch", "snap_revert", "snap_connect",
    "flatpak_install", "flatpak_remove", "flatpak_update", "flatpak_add_flathub", "flatpak_remote_remove",
    "flatpak_override", "install_from_manifest", "launch_app", "service", "service_restart_policy", "process_signal",
    "process_renice", "autostart_toggle", "autostart_add", "autostart_remove", "cron_toggle", "autostart_delay",
    "set_power_profile", "set_gsetting", "set_lid_action", "schedule_shutdown", "cancel_shutdown", "power_now",
    "terminate_session",
    "file_copy", "file_move", "file_rename", "bulk_rename", "file_trash", "file_delete", "file_shred", "mkdir", "chmod",
    "chown", "symlink", "archive_create", "archive_extract", "trash_restore", "trash_empty", "cleanup_user", "cleanup_system",
    "wifi_connect", "wifi_rescan",
    "wifi_radio", "conn_up", "conn_down", "conn_delete", "conn_set_dns", "device_set", "ufw_enable", "ufw_rule",
    "ufw_delete", "ufw_default", "fwupd_refresh", "fwupd_update", "module_load", "module_unload",
    "docker", "podman", "docker_image_remove", "docker_prune", "docker_volume_remove", "compose", "vm", "vm_snapshot",
    "bt_power", "bt_scan", "bt_device", "audio_default",
    "audio_volume", "audio_mute", "printer_job_cancel", "printer_set", "printer_test_page", "user_create",
    "user_delete", "user_modify", "user_lock", "user_group", "set_hostname", "set_timezone", "set_ntp", "set_locale",
    "open_settings_panel", "display_apply", "system_config_backup", "timeshift_create", "diagnostic", "diagnostic_bundle",
    "privileged_read", "backup_run", "backup_prune", "backup_verify", "backup_restore"};

// Simulations answer with what the request names, removals included. The
// Docker Engine is a socket below the root: nothing listens there unless a
// test serves it.
ap::Machine fake_machine(const std::filesystem::path& root) {
  ap::Machine m;
  m.host.root = root;
  m.docker = containers::Engine((root / "docker.sock").string());
  m.preview = [](const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) out += "Remv " + args[i] + " [1]\nInst " + args[i] + " (1 x [amd64])\n";
    return ap::preview_of(ap::SimOutput{out, "", 0});
  };
  return m;
}

core::AppResult<actions::Plan> plan_of(const json& action, const ap::Machine& m) {
  auto a = actions::Action::from_text(action.dump());
  if (!a) return std::move(a).error();
  return ap::plan(*a, m);
}

void texts_of(const json& v, std::set<std::string>& out) {
  if (v.is_string()) out.insert(v.get<std::string>());
  if (v.is_number()) out.insert(v.dump());
  if (v.is_structured())
    for (const auto& e : v) texts_of(e, out);
}

// Options whose value is the next argument whatever it looks like.
const std::set<std::pair<std::string, std::string>> kTakesValue = {
    {"usermod", "-c"}, {"usermod", "-s"}, {"timeshift", "--comments"}};

// No value of the action reaches a step as an option (an argument beginning
// with "-" before a "--", other than the value of an option that takes one).
// runuser's own "--" is followed by the command it runs, whose options count
// again.
void expect_no_option_from(const json& action, const actions::Plan& p) {
  std::set<std::string> values;
  for (const auto& [k, v] : action.items())
    if (k != "kind") texts_of(v, values);
  for (const auto& s : p.steps) {
    bool wrapper = s.prog == "runuser";
    for (size_t i = 0; i < s.args.size(); ++i) {
      const auto& arg = s.args[i];
      if (arg == "--" && wrapper) {
        wrapper = false;
        continue;
      }
      if (arg == "--") break;
      if (i > 0 && kTakesValue.count({s.prog, s.args[i - 1]})) continue;
      if (!arg.empty() && arg[0] == '-') {
        EXPECT_FALSE(values.count(arg)) << action.dump() << " reached " << s.prog << " as " << arg;
      }
    }
  }
}

}  // namespace

TEST(PlanInputs, EveryFixtureKindIsAnsweredAndOnlyTheOthersHaveNoPlanner) {
  zorq_test::TempDir root;
  auto m = fake_machine(root.path);
  std::string text = zorq_test::read_file(zorq_test::fixture("actions/kinds.jsonl"));
  size_t seen = 0, unplanned = 0;
  for (std::string_view rest = text; !rest.empty();) {
    auto nl = rest.find('\n');
    json action = json::parse(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const std::string kind = action["kind"];
    ++seen;
    auto r = plan_of(action, m);
    const bool none = !r && r.error().code == core::ErrorCode::NotAvailable &&
                      r.error().message == "no planner for " + kind;
    EXPECT_EQ(none, !kPlanned.count(kind)) << kind << ": " << (r ? std::string("planned") : r.error().message);
    unplanned += none;
  }
  EXPECT_EQ(seen, actions::kKinds.size());
  EXPECT_EQ(unplanned, seen - kPlanned.size());

  // The planner's own list names exactly the others, in declaration order.
  std::vector<std::string_view> others;
  for (const auto& k : actions::kKinds)
    if (!kPlanned.count(std::string(k.name))) others.push_back(k.name);
  auto listed = ap::kinds_without_planner();
  EXPECT_EQ(std::vector<std::string_view>(listed.begin(), listed.end()), others);
}

// Thousands of plans: split in shards so they run side by side.
constexpr size_t kMutationShards = 6;
class PlanInputsMutated : public ::testing::TestWithParam<size_t> {};
INSTANTIATE_TEST_SUITE_P(Shards, PlanInputsMutated, ::testing::Range<size_t>(0, kMutationShards));

TEST_P(PlanInputsMutated, NeverPassAValueAsAnOption) {
  zorq_test::TempDir root, bench, tools, tree;
  auto m = fake_machine(root.path);
  // Every tool an arm requires is present, so refusals come from the checks.
  disk_shapes::write_tools(tools.path, {"parted", "e2fsck", "mkfs.ext4", "cryptsetup", "smartctl", "unattended-upgrade",
                                        "flatpak", "powerprofilesctl", "nmcli", "ufw", "fwupdmgr", "virsh", "bluetoothctl",
                                        "wpctl", "cancel", "cupsenable", "cupsdisable", "lp", "timeshift", "podman"});
  zorq_test::FakeEngine engine(m.docker.socket, zorq_test::FakeEngine::load_case(zorq_test::fixture("containers/actions")));
  ASSERT_TRUE(engine.listening());
  // A crontab of two lines, a home with an autostart entry, a launcher and
  // one process below the machine's root.
  zorq_test::write_file(tools.path / "crontab", "#!/bin/sh\nprintf '0 5 * * * a\\r\\n# b'\n");
  std::filesystem::permissions(tools.path / "crontab", std::filesystem::perms::owner_all);
  zorq_test::TempDir home;
  zorq_test::ScopedEnv home_env("HOME", home.path.c_str());
  const std::string entry = (home.path / ".config/autostart/a.desktop").string();
  zorq_test::write_file(entry, "[Desktop Entry]\nX-GNOME-Autostart-Delay=3\n");
  zorq_test::write_file(root.path / "usr/share/applications/app.desktop", "[Desktop Entry]\n");
  zorq_test::write_file(root.path / "proc/4242/stat", "4242 (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 3 1 0 7 1 1\n");
  zorq_test::write_file(root.path / "proc/4242/comm", "app\n");
  zorq_test::write_file(root.path / "proc/4242/cmdline", std::string("app\0-x\0", 7));
  std::filesystem::remove(tools.path / "lsblk");
  zorq_test::write_file(tools.path / "localectl", "#!/bin/sh\necho C.UTF-8\n");
  ::chmod((tools.path / "localectl").c_str(), 0755);
  // Accounts, shells, a Settings panel, the CUPS test page and a compose file.
  zorq_test::write_file(root.path / "etc/passwd", "ann:x:1001:1001:Ann:/home/ann:/bin/bash\n");
  zorq_test::write_file(root.path / "etc/group", "audio:x:29:ann\nsudo:x:27:ann\n");
  zorq_test::write_file(root.path / "etc/shells", "/bin/bash\n");
  zorq_test::write_file(root.path / "usr/share/applications/gnome-wifi-panel.desktop", "");
  zorq_test::write_file(root.path / "usr/share/cups/data/testprint", "");
  zorq_test::write_file(bench.path / "compose.yaml", "");
  std::filesystem::create_symlink("/etc", bench.path / "to-etc");
  core::exec::ScopedToolFolders folders(
      std::vector<std::string>{tools.path.string(), "/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"});
  const std::string dev = disk_shapes::machine_disk().value_or("/dev/sda");
  // A small tree for the file kinds: a file, a folder, a tar and links into /etc.
  const std::string t = tree.path.string();
  zorq_test::write_file(tree.path / "a", "a");
  std::filesystem::create_directories(tree.path / "dst");
  std::filesystem::create_symlink("/etc/shadow", tree.path / "l");
  std::filesystem::create_directory_symlink("/etc", tree.path / "e");
  ASSERT_TRUE(core::exec::run("tar", {"-cf", t + "/t.tar", "-C", t, "a"}, std::chrono::seconds(30)));
  const json bases[] = {
      {{"kind", "apt_install"}, {"packages", {"hello"}}},
      {{"kind", "apt_remove"}, {"packages", {"hello"}}, {"purge", true}},
      {{"kind", "apt_reinstall"}, {"packages", {"hello"}}},
      {{"kind", "apt_upgrade"}, {"packages", {"hello"}}},
      {{"kind", "apt_autoremove"}, {"purge", false}},
      {{"kind", "apt_hold"}, {"package", "hello"}, {"hold", true}},
      {{"kind", "add_ppa"}, {"ppa", "ppa:a/b"}},
      {{"kind", "remove_ppa"}, {"ppa", "ppa:a/b"}},
      {{"kind", "set_auto_updates"}, {"enabled", false}, {"download", true}, {"interval_days", 3}},
      {{"kind", "set_update_schedule"}, {"on_calendar", "daily"}},
      {{"kind", "mount"}, {"device", dev}},
      {{"kind", "unmount"}, {"device", dev}},
      {{"kind", "power_off_drive"}, {"device", dev}},
      {{"kind", "fsck"}, {"device", dev}, {"repair", false}},
      {{"kind", "format"}, {"device", dev}, {"fstype", "ext4"}, {"label", "DATA"}},
      {{"kind", "partition_create"}, {"disk", dev}, {"start_mib", 1}, {"end_mib", 2}, {"fstype", "ext4"}, {"new_table", "gpt"}},
      {{"kind", "partition_delete"}, {"disk", dev}, {"number", 1}},
      {{"kind", "partition_grow"}, {"disk", dev}, {"number", 1}, {"end_mib", 100}},
      {{"kind", "luks_close"}, {"mapper", "vault"}},
      {{"kind", "secure_erase_device"}, {"device", dev}},
      {{"kind", "disk_benchmark"}, {"dir", bench.path.string()}, {"size_mb", 16}},
      {{"kind", "smart_self_test"}, {"device", dev}},
      {{"kind", "snap_install"}, {"name", "hello"}, {"channel", "latest/stable"}, {"classic", true}},
      {{"kind", "snap_remove"}, {"name", "hello"}, {"purge", true}},
      {{"kind", "snap_refresh"}, {"name", "hello"}},
      {{"kind", "snap_switch"}, {"name", "hello"}, {"channel", "2.0/beta"}},
      {{"kind", "snap_revert"}, {"name", "hello"}},
      {{"kind", "snap_connect"}, {"plug", "a:b"}, {"slot", ":c"}, {"connect", true}},
      {{"kind", "flatpak_install"}, {"remote", "flathub"}, {"app", "org.x.Y"}},
      {{"kind", "flatpak_remove"}, {"app", "org.x.Y"}, {"delete_data", true}},
      {{"kind", "flatpak_update"}, {"app", "org.x.Y"}},
      {{"kind", "flatpak_remote_remove"}, {"remote", "flathub"}},
      {{"kind", "flatpak_override"}, {"app", "org.x.Y"}, {"permission", "network"}, {"allow", false}},
      {{"kind", "launch_app"}, {"desktop_id", "app.desktop"}},
      {{"kind", "service"}, {"unit", "foo.service"}, {"op", "stop"}, {"user", true}},
      {{"kind", "service_restart_policy"}, {"unit", "foo.service"}, {"policy", "always"}},
      {{"kind", "process_signal"}, {"pid", 4242}, {"signal", "kill"}},
      {{"kind", "process_renice"}, {"pid", 4242}, {"nice", 5}},
      {{"kind", "autostart_toggle"}, {"file", entry}, {"enabled", false}},
      {{"kind", "autostart_add"}, {"desktop_id", "app.desktop"}},
      {{"kind", "autostart_remove"}, {"file", entry}},
      {{"kind", "cron_toggle"}, {"line_no", 1}, {"enabled", true}},
      {{"kind", "autostart_delay"}, {"file", entry}, {"seconds", 10}},
      {{"kind", "set_power_profile"}, {"profile", "balanced"}},
      {{"kind", "set_lid_action"}, {"on_battery", "lock"}, {"on_ac", "ignore"}},
      {{"kind", "schedule_shutdown"}, {"minutes", 15}, {"reboot", true}},
      {{"kind", "power_now"}, {"op", "suspend"}},
      {{"kind", "terminate_session"}, {"session", "c2"}},
      {{"kind", "file_copy"}, {"sources", {t + "/a"}}, {"dest", t + "/dst"}, {"overwrite", true}},
      {{"kind", "file_move"}, {"sources", {t + "/a"}}, {"dest", t + "/dst"}, {"overwrite", false}},
      {{"kind", "file_rename"}, {"path", t + "/a"}, {"new_name", "b"}},
      {{"kind", "bulk_rename"}, {"paths", {t + "/a"}}, {"find", "a"}, {"replace", "b"}},
      {{"kind", "file_trash"}, {"paths", {t + "/a"}}},
      {{"kind", "file_delete"}, {"paths", {t + "/a"}}},
      {{"kind", "file_shred"}, {"paths", {t + "/a"}}},
      {{"kind", "mkdir"}, {"path", t + "/new"}},
      {{"kind", "chmod"}, {"path", t + "/a"}, {"mode", "644"}, {"recursive", true}},
      {{"kind", "chown"}, {"path", t + "/a"}, {"owner", "nobody"}, {"group", "nogroup"}, {"recursive", true}},
      {{"kind", "symlink"}, {"target", t + "/a"}, {"link", t + "/ln"}},
      {{"kind", "archive_create"}, {"sources", {t + "/a"}}, {"dest", t + "/o.zip"}, {"format", "zip"}},
      {{"kind", "archive_create"}, {"sources", {t + "/a"}}, {"dest", t + "/o.tgz"}, {"format", "tar.gz"}},
      {{"kind", "archive_extract"}, {"archive", t + "/t.tar"}, {"dest", t + "/dst"}},
      {{"kind", "trash_restore"}, {"ids", {"a"}}},
      {{"kind", "wifi_connect"}, {"ssid", "Home"}, {"password", "password1"}},
      {{"kind", "wifi_radio"}, {"enabled", false}},
      {{"kind", "conn_up"}, {"uuid", "0b3f0000-0000-4000-8000-000000000001"}},
      {{"kind", "conn_down"}, {"uuid", "0b3f0000-0000-4000-8000-000000000001"}},
      {{"kind", "conn_delete"}, {"uuid", "0b3f0000-0000-4000-8000-000000000001"}},
      {{"kind", "conn_set_dns"}, {"uuid", "0b3f0000-0000-4000-8000-000000000001"}, {"servers", {"1.1.1.1", "::1"}},
       {"ignore_auto", true}},
      {{"kind", "device_set"}, {"iface", "eth0"}, {"connected", false}},
      {{"kind", "ufw_enable"}, {"enabled", true}},
      {{"kind", "ufw_rule"}, {"rule", "allow"}, {"port", "22"}, {"proto", "tcp"}, {"from", "10.0.0.0/8"}},
      {{"kind", "ufw_rule"}, {"rule", "limit"}, {"port", "OpenSSH"}},
      {{"kind", "ufw_delete"}, {"number", 3}},
      {{"kind", "ufw_default"}, {"direction", "incoming"}, {"policy", "deny"}},
      {{"kind", "module_load"}, {"module", "snd_dummy"}},
      {{"kind", "module_unload"}, {"module", "snd-dummy"}},
      {{"kind", "docker"}, {"id", "c1"}, {"op", "stop"}},
      {{"kind", "docker"}, {"id", "old"}, {"op", "remove"}},
      {{"kind", "podman"}, {"id", "0123456789ab"}, {"op", "remove"}},
      {{"kind", "docker_image_remove"}, {"id", "sha256:0f3a"}},
      {{"kind", "docker_prune"}, {"target", "containers"}},
      {{"kind", "docker_volume_remove"}, {"name", "spare"}},
      {{"kind", "compose"}, {"dir", bench.path.string()}, {"op", "up"}},
      {{"kind", "vm"}, {"name", "web"}, {"op", "start"}},
      {{"kind", "vm_snapshot"}, {"name", "web"}, {"snapshot", "s1"}, {"op", "revert"}},
      {{"kind", "bt_power"}, {"on", true}},
      {{"kind", "bt_scan"}, {"seconds", 10}},
      {{"kind", "bt_device"}, {"address", "AA:BB:CC:DD:EE:FF"}, {"op", "pair"}},
      {{"kind", "audio_default"}, {"id", 40}},
      {{"kind", "audio_volume"}, {"id", 40}, {"percent", 50}},
      {{"kind", "audio_mute"}, {"id", 40}, {"mute", true}},
      {{"kind", "printer_job_cancel"}, {"job", "Office-12"}},
      {{"kind", "printer_set"}, {"printer", "Office"}, {"enabled", false}},
      {{"kind", "printer_test_page"}, {"printer", "Office"}},
      {{"kind", "user_create"}, {"name", "zed"}, {"full_name", "Zed"}, {"admin", true}, {"password", "12345678"}},
      {{"kind", "user_delete"}, {"name", "ann"}, {"remove_home", true}},
      {{"kind", "user_modify"}, {"name", "ann"}, {"full_name", "Ann"}, {"shell", "/bin/bash"}},
      {{"kind", "user_lock"}, {"name", "ann"}, {"locked", true}},
      {{"kind", "user_group"}, {"name", "ann"}, {"group", "audio"}, {"add", false}},
      {{"kind", "set_hostname"}, {"hostname", "box"}},
      {{"kind", "set_timezone"}, {"timezone", "UTC"}},
      {{"kind", "set_ntp"}, {"enabled", true}},
      {{"kind", "set_locale"}, {"locale", "C.UTF-8"}},
      {{"kind", "open_settings_panel"}, {"panel", "wifi"}},
      {{"kind", "system_config_backup"}, {"dest", bench.path.string()}},
      {{"kind", "timeshift_create"}, {"comment", "before"}},
      {{"kind", "diagnostic"}, {"diag", "cpu"}},
      {{"kind", "diagnostic_bundle"}, {"dest", bench.path.string()}},
      {{"kind", "privileged_read"}, {"what", "smart"}, {"arg", dev}},
  };
  const json texts[] = {"", std::string(10000, 'a'), std::string("a\0b", 3), "-", "--", "-y", "--help", "-rf",
                        "--purge", "-L", "-- x", " -x", "-/dev/sda", "/dev/-x", "ppa:-a/b", "*-*-* --help",
                        "\xef\xbf\xbf", "é", "a\nb", "../../etc", "/dev/sda1 -f", "--system", "-x:y", ":-x",
                        "x.desktop", "a/b.desktop", "-a.desktop", "/x.desktop",
                        "/etc/xdg/autostart/../autostart/x.desktop", "core22", "-20", "--user",
                        // Paths: the root, system places, links into /etc, climbs.
                        "/", "/etc", "/etc/shadow", "/tmp", t + "/l", t + "/e/shadow", t + "/e/", t + "/../etc",
                        t + "/-x", "/tmp/x/../../etc",
                        // Connection ids and addresses, near misses included.
                        "0b3f0000-0000-4000-8000-000000000001", "-b3f0000-0000-4000-8000-000000000001",
                        "0b3f0000-0000-4000-8000-00000000000g", "::1", "1.2.3.4/-x", "300.1.1.1", "fe80::1%eth0",
                        "allow", "tcp", "22:-1", "-22", "incoming", "i915", "nvidia-drm",
                        // Accounts, names and addresses of the device and account kinds.
                        "root", "nobody", "sudo", ".hidden", "AA:BB:CC:DD:EE:F", "00:00:00:00:00:00:00", "C.UTF-8 ",
                        (bench.path / "to-etc").string()};
  const json numbers[] = {0, 1, 15, 16, 600, 601, 8192, 8193, 10080, 10081, 2147483647, -2147483648LL, -20, -21, 19, 20,
                          4294967295ull, 4294967296ull, 18446744073709551615ull, -1};
  std::vector<json> mutated;
  for (const auto& base : bases) {
    for (const auto& [key, value] : base.items()) {
      if (key == "kind") continue;
      const auto& pool = value.is_number() ? std::vector<json>(std::begin(numbers), std::end(numbers))
                                           : std::vector<json>(std::begin(texts), std::end(texts));
      for (const auto& v : pool) {
        json a = base;
        a[key] = value.is_array() ? json::array({"hello", v}) : v;
        mutated.push_back(a);
        if (value.is_array()) {
          a[key] = json::array({v});
          mutated.push_back(a);
        }
      }
      json a = base;
      a.erase(key);
      mutated.push_back(a);
    }
  }
  // A few random combinations on top (fixed seed).
  std::mt19937_64 rng(15);
  for (int i = 0; i < 300; ++i) {
    json a = bases[rng() % std::size(bases)];
    for (auto& [key, value] : a.items()) {
      if (key == "kind" || rng() % 2) continue;
      if (value.is_number()) value = numbers[rng() % std::size(numbers)];
      else if (value.is_boolean()) value = rng() % 2 == 0;
      else if (value.is_array()) value = json::array({texts[rng() % std::size(texts)], texts[rng() % std::size(texts)]});
      else value = texts[rng() % std::size(texts)];
    }
    mutated.push_back(a);
  }
  // Manifests with a hostile entry in each of their lists.
  for (const auto& t : texts) {
    json apt = {{"kind", "install_from_manifest"}, {"manifest", {{"apt", {"zzz-none", t}}}}};
    json snap = {{"kind", "install_from_manifest"}, {"manifest", {{"snap", {{{"name", t}}, {{"name", "a"}, {"channel", t}}}}}}};
    json flatpak = {{"kind", "install_from_manifest"}, {"manifest", {{"flatpak", {"org.a.B", t}}}}};
    for (auto* a : {&apt, &snap, &flatpak}) mutated.push_back(*a);
  }
  size_t plans = 0;
  for (size_t i = GetParam(); i < mutated.size(); i += kMutationShards) {
    const json& a = mutated[i];
    auto r = plan_of(a, m);
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << a.dump();
      continue;
    }
    ++plans;
    expect_no_option_from(a, *r);
    EXPECT_EQ(r->commands.size(), r->native && r->steps.empty() ? 1u : r->steps.size()) << a.dump();
  }
  EXPECT_GT(plans, 0u);
}

TEST(PlanInputs, ManifestsOfThousandsOfEntries) {
  zorq_test::TempDir tools;
  disk_shapes::write_tools(tools.path, {"flatpak"});
  // Every even package is installed.
  std::string listing;
  json apt = json::array(), snaps = json::array(), flatpaks = json::array();
  for (int i = 0; i < 4000; ++i) {
    apt.push_back("pkg-" + std::to_string(i));
    if (i % 2 == 0) listing += "ii  pkg-" + std::to_string(i) + "\n";
  }
  for (int i = 0; i < 2000; ++i) {
    snaps.push_back({{"name", "snap-" + std::to_string(i)}, {"channel", "latest/stable"}, {"classic", i % 2 == 1}});
    flatpaks.push_back("org.zorq.App" + std::to_string(i));
  }
  zorq_test::write_file(tools.path / "dpkg-query", "#!/bin/sh\ncat '" + (tools.path / "listing").string() + "'\n");
  zorq_test::write_file(tools.path / "listing", listing);
  std::filesystem::permissions(tools.path / "dpkg-query", std::filesystem::perms::owner_all);
  core::exec::ScopedToolFolders folders(std::vector<std::string>{tools.path.string()});
  ap::Machine m;
  m.preview = [](const std::vector<std::string>& args) {
    EXPECT_EQ(args.size(), 1u + 2000u);  // "install", the odd packages
    return ap::preview_of(ap::SimOutput{"", "", 0});
  };

  json manifest = {{"apt", apt}, {"snap", snaps}, {"flatpak", flatpaks}};
  auto r = plan_of({{"kind", "install_from_manifest"}, {"manifest", manifest}}, m);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->steps.size(), 1u + 2000u + 1u);
  EXPECT_EQ(r->steps[0].args.size(), 7u + 1u + 1u + 2000u);  // options, "install", "--", the odd packages
  EXPECT_EQ(r->steps[0].args.back(), "pkg-3999");
  EXPECT_EQ(r->steps.back().args.size(), 9u + 2000u);
  EXPECT_EQ(r->details.size(), 1u + 1u + 2000u);
  EXPECT_EQ(r->details[0].substr(0, 38), "APT: 2000 packages to install: pkg-1, ");
  EXPECT_EQ(r->commands.size(), r->steps.size());

  // One bad entry at the very end refuses the whole manifest.
  manifest["flatpak"].push_back("-org.zorq.Last");
  auto bad = plan_of({{"kind", "install_from_manifest"}, {"manifest", manifest}}, m);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid Flatpak application ID: -org.zorq.Last");
  manifest["flatpak"].erase(manifest["flatpak"].size() - 1);
  manifest["snap"].push_back({{"name", "last"}, {"channel", "--beta"}});
  bad = plan_of({{"kind", "install_from_manifest"}, {"manifest", manifest}}, m);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid snap channel: --beta");
}
