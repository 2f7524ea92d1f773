/*
 * Builds three JSON replies from files on the host, tool output and the replies of other
 * functions. Each part is gathered separately, so an unreadable kernel parameter or file leaves a
 * null or empty value in its place and the rest of the reply stands. The kernel command line and
 * /etc/environment go through redact before they are used.
 */
#include "modules/settings/system_conf.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/settings/environment.hpp"
#include "modules/settings/machine.hpp"
#include "modules/settings/readers.hpp"
#include "modules/storage/fstab.hpp"
#include "modules/users/accounts.hpp"

namespace settings {
namespace fs = std::filesystem;
using core::json;

namespace {

// The array size must match the list: a larger one leaves empty names at the end, which would
// point at /proc/sys itself. No name here has a dot inside a path part, as an interface such as
// eth0.100 would, so all dots can become slashes.
constexpr std::array<std::string_view, 17> kKernelParams = {
    "vm.swappiness",
    "vm.dirty_ratio",
    "vm.vfs_cache_pressure",
    "kernel.sysrq",
    "kernel.dmesg_restrict",
    "kernel.kptr_restrict",
    "kernel.yama.ptrace_scope",
    "kernel.unprivileged_userns_clone",
    "kernel.apparmor_restrict_unprivileged_userns",
    "net.ipv4.ip_forward",
    "net.ipv4.tcp_congestion_control",
    "net.core.default_qdisc",
    "fs.inotify.max_user_watches",
    "fs.file-max",
    "kernel.randomize_va_space",
    "net.ipv4.conf.all.rp_filter",
    "net.ipv4.tcp_syncookies",
};

constexpr std::array<std::string_view, 7> kSystemdFiles = {
    "/etc/systemd/system.conf",   "/etc/systemd/logind.conf", "/etc/systemd/journald.conf",
    "/etc/systemd/resolved.conf", "/etc/systemd/timesyncd.conf", "/etc/systemd/sleep.conf",
    "/etc/systemd/user.conf",
};

// The data member of another module's reply, or null.
json data_of(const json& reply) { return core::util::member_or_null(reply, "data"); }

// An absent value becomes null, which a reader can tell from an empty text.
json optional_text(std::optional<std::string> v) { return v ? json(std::move(*v)) : json(nullptr); }

}  // namespace

core::Envelope kernel_params(const core::Host& host) {
  // The kernel's command line can carry a password too (an installer's, a
  // network root's): shown as every command line is.
  const std::string cmdline = core::util::redact(text_or_empty(host.path("/proc/cmdline")));
  json sysctl = json::array();
  for (std::string_view key : kKernelParams) {
    std::string rel(key);
    // "vm.dirty_ratio" becomes "vm/dirty_ratio". The result must stay relative, since joining an
    // absolute path would drop /proc/sys. A parameter this kernel lacks keeps its row, with a null
    // value.
    std::replace(rel.begin(), rel.end(), '.', '/');
    sysctl.push_back({{"key", key}, {"value", optional_text(core::util::read_trimmed(host.path("/proc/sys") / rel))}});
  }
  json files = json::array();
  files.push_back({{"file", "/etc/sysctl.conf"},
                   {"settings", lines_where(text_or_empty(host.path("/etc/sysctl.conf")), &is_assignment_line)}});
  // These follow sysctl.conf in directory order, which is not sorted. An entry without readable
  // text has empty content and so gives no settings.
  for (const FolderFile& f : folder_files("/etc/sysctl.d", host))
    files.push_back({{"file", f.file}, {"settings", lines_where(f.content, &is_assignment_line)}});
  // Split from the redacted text, so the words show no more than the whole line does.
  json params = json::array();
  for (std::string_view word : core::util::split_words(cmdline)) params.push_back(word);
  return core::envelope::ok({{"cmdline", core::util::trim(cmdline)},
                             {"params", std::move(params)},
                             {"sysctl", std::move(sysctl)},
                             {"sysctl_files", std::move(files)}});
}

core::Envelope systemd_conf(const core::Host& host) {
  json files = json::array();
  for (std::string_view file : kSystemdFiles) {
    // "/etc/systemd/logind.conf" gives "/etc/systemd/logind.conf.d". The main file is cut down to
    // its setting lines, while drop-ins are given whole; a missing folder gives an empty array.
    const std::string dropins = std::string(file) + ".d";
    files.push_back({{"file", file},
                     {"override", lines_where(text_or_empty(host.path(file)), &is_setting_line)},
                     {"dropins", folder_files_json(folder_files(dropins, host))}});
  }
  json journal = trimmed_output(host, "journalctl", {"--disk-usage"});
  const std::string swap = text_or_empty(host.path("/proc/swaps"));
  // Swap on compressed memory: a zram device that exists but holds no swap is not it.
  bool zram = false;
  // Each row of /proc/swaps starts with the device path, so the header line cannot match.
  for (auto line : core::util::split_lines(swap))
    if (line.starts_with("/dev/zram")) zram = true;
  json swappiness = optional_text(core::util::read_trimmed(host.path("/proc/sys/vm/swappiness")));
  return core::envelope::ok({{"files", std::move(files)},
                             {"fstab", data_of(storage::fstab(host).value)},
                             {"journal_usage", std::move(journal)},
                             {"swap", swap},
                             {"swappiness", std::move(swappiness)},
                             {"zram", zram}});
}

core::Envelope environment(const core::Host& host) {
  const std::string etc = core::util::redact(text_or_empty(host.path("/etc/environment")));
  json session = data_of(settings::env(host).value);
  // The prefix is needed: the variable path is already in scope in its own initializer and would
  // hide the function.
  json path = data_of(settings::path(host).value);
  json shell = env_value(host, "SHELL");
  auto entry = users::find_user(host.user_name(), host);
  // default_shell comes from the account entry and shell from SHELL, so the two can differ, for
  // instance after the account's shell was changed during a session.
  return core::envelope::ok({{"default_shell", entry ? json(entry->shell) : json(nullptr)},
                             {"etc_environment", etc},
                             {"path", std::move(path)},
                             {"session", std::move(session)},
                             {"shell", std::move(shell)}});
}

}  // namespace settings
