#pragma once
// Pure row builders for the login, firewall, AppArmor, privacy and browser
// reports: each takes what its handler read and returns the report's rows.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"

namespace security {

// Lines of "last" output, blank lines and the closing "wtmp" line dropped:
// [{"line"}], each as printed.
core::json login_rows(std::string_view last_output);
// journalctl -o json lines: [{"ts", "service", "message"}], the message redacted.
core::json failed_login_rows(std::string_view journal_output);

// The text inside a line that is exactly "[...]".
std::optional<std::string> bracketed_name(std::string_view line);
// Section names of the ufw application profiles in a folder, duplicates kept.
std::vector<std::string> ufw_app_profile_names(const std::string& folder);
// {"message", "ts"} of one journal JSON line; nothing when it does not parse.
std::optional<core::json> apparmor_denial_row(std::string_view line);

bool is_usb_bus_entry(std::string_view name);
std::optional<std::string> snap_name(const core::json& snap);
bool is_sensitive_snap_connection(const core::json& connection);
// The connected sensitive plugs of the first 80 snaps: [{"app", "interface",
// "plug"}]; `connections` returns the "software.snap_connections" reply.
core::json sensitive_snap_permissions(const core::json& snaps,
                                      const std::function<core::json(const std::string&)>& connections);

// [{"setting", "value"}] in the order given; values keep their JSON type.
core::json browser_setting_rows(const std::vector<std::pair<std::string, core::json>>& pairs);
// The value of user_pref("name", value); in a prefs.js text.
std::optional<std::string> firefox_pref(std::string_view prefs, std::string_view name);

}  // namespace security
