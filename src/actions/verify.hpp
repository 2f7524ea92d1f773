#pragma once
// Before-snapshots and verification: whether the system now shows the state
// an action asked for. Nothing here fails; a probe that cannot run counts as
// an empty text, zero or "not there".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action.hpp"
#include "core/error.hpp"
#include "core/exec_text.hpp"
#include "core/json_fwd.hpp"
#include "core/store/outcome.hpp"

namespace actions::verify {

using core::store::Verification;

std::optional<core::json> before_snapshot(const Action& action);
Verification verify(const Action& action, const std::optional<core::json>& before, const core::json& result);

using core::exec::stdout_text;

// The bytes a fresh scan of the categories still finds.
uint64_t cleanup_remaining(const std::vector<std::string>& categories);

// ---- shared probes ----
std::string package_status(std::string_view package);
std::string installed_version(std::string_view package);
std::vector<std::string> installed_versions(const std::vector<std::string>& packages);
core::json package_states(const std::vector<std::string>& packages);
std::string systemctl_show(std::string_view unit, bool user, std::string_view property);
std::string lsblk_field(std::string_view device, std::string_view field);

// Probes at once, then every 150 ms while `reached` is false, until `limit`
// has passed since the first probe; the last probe decides.
bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& reached);
bool wait_gone(const std::string& path);
bool process_exited(uint32_t pid);

// Whether text holds "{property}: yes" anywhere (bluetoothctl's info).
bool has_yes_line(std::string_view text, std::string_view property);

// ["a", "b"]: each text quoted with backslash escapes.
std::string list_notation(const std::vector<std::string>& texts);
// Blanks, a leading "uint32 " and single quotes at both ends removed.
std::string normalize_gsetting(std::string_view text);
// The version changes of an upgrade of named packages.
std::vector<std::string> version_changes(const std::vector<std::string>& packages,
                                         const std::optional<core::json>& before);
// Whether a mode text matches permission bits (set-id and sticky included).
bool mode_matches(uint32_t bits, std::string_view mode);
// A kernel module's name as the kernel keeps it ("-" becomes "_").
std::string normalized_module(std::string_view name);

}  // namespace actions::verify
