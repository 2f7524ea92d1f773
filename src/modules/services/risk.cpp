/*
 * Rates a unit by its name alone, without asking systemd. The text form of service_risk does the
 * work, testing the critical names, then ssh, then the high ones; the host form only adds whether
 * the session came over SSH.
 */
#include "modules/services/risk.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace services {
namespace {

// Compared after ".service" is removed; "user@" is a prefix.
// "-.mount" is the root filesystem, "-.slice" the root of the unit tree and
// "init.scope" PID 1 itself: stopping any of them takes the system down.
constexpr std::array<std::string_view, 22> kCriticalUnits = {
    "dbus",          "dbus-broker",          "systemd-journald", "systemd-logind",
    "systemd-udevd", "polkit",               "gdm",              "gdm3",
    "display-manager", "user@",              "init",             "systemd-tmpfiles-setup",
    "systemd-remount-fs", "accounts-daemon", "systemd-oomd",     "apparmor",
    "lightdm",       "sddm",                 "systemd-fsck-root", "-.mount",
    "-.slice",       "init.scope"};

// Looked up last, so a name that is also critical stays critical.
constexpr std::array<std::string_view, 17> kHighUnits = {
    "NetworkManager", "systemd-resolved", "systemd-networkd", "wpa_supplicant", "snapd",
    "ufw",            "cron",             "systemd-timesyncd", "udisks2",       "upower",
    "bluetooth",      "cups",             "pipewire",         "wireplumber",    "unattended-upgrades",
    "packagekit",     "fwupd"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::optional<core::Risk> service_risk(std::string_view unit, bool over_ssh) {
  using core::Risk;
  while (unit.ends_with(".service")) unit.remove_suffix(8);
  if (listed(kCriticalUnits, unit) || unit.starts_with("user@")) return Risk::Critical;
  // Over SSH, stopping the daemon can shut the user out of the machine.
  if (unit == "ssh" || unit == "sshd") return over_ssh ? Risk::Critical : Risk::High;
  if (listed(kHighUnits, unit)) return Risk::High;
  return std::nullopt;
}

// Only the variable's presence counts, not its content.
bool over_ssh(const core::Host& host) { return host.env("SSH_CONNECTION").has_value(); }

std::optional<core::Risk> service_risk(const core::Host& host, std::string_view unit) {
  return service_risk(unit, over_ssh(host));
}

}  // namespace services
