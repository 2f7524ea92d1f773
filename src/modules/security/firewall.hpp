#pragma once
// What an ordinary user can learn of the firewall ("security.firewall") and
// of AppArmor ("security.apparmor"): configuration, profiles and what the
// kernel logged. The rule lists need root and come through privileged reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// journalctl arguments for the kernel's entries since `since`: the kernel
// transport rather than "-k", which would stop at the last boot.
std::vector<std::string> kernel_log_args(std::string_view since, std::vector<std::string> rest);

// "UFW BLOCK" lines of the kernel log of the last 24 hours, counted as they
// stream (a scanned machine logs hundreds of MB of them); 0 on a failed run.
uint64_t ufw_blocked_last_24h(const core::Host& host);

// {"service", "enabled_in_config", "app_profiles", "blocked_last_24h",
// "gufw_installed"} from what was read.
struct FirewallFacts {
  std::string service;
  std::optional<bool> enabled_in_config;
  std::vector<std::string> app_profiles;
  uint64_t blocked_last_24h = 0;
  bool gufw_installed = false;
};
core::json firewall_data(const FirewallFacts& f);
// ufw missing: the missing-tool envelope; otherwise "permission_required"
// with the data above, from the host's /etc/ufw.
core::Envelope firewall(const core::Host& host);

// "enabled" is true for the text "Y" only; null when nothing was read.
core::json apparmor_enabled(const std::optional<std::string>& text);
// Entries directly in the folder that are regular files once links are
// followed; 0 when it cannot be listed.
uint64_t count_profile_files(const std::filesystem::path& folder);
// One denial row per journal JSON line, lines that do not parse skipped.
core::json apparmor_denials(std::string_view journal_output);
// "partial" while AppArmor is active; the host's /sys/module/apparmor
// and /etc/apparmor.d.
core::Envelope apparmor(const core::Host& host);

// The host's "/etc/ufw/ufw.conf": a line "ENABLED=yes"; none when unreadable.
std::optional<bool> ufw_enabled_in_config(const core::Host& host);

}  // namespace security
