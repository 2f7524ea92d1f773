#pragma once
// How strong the machine-wide password rules are ("security.password_policy"):
// ageing and hashing in login.defs, the PAM password and auth stacks and the
// pwquality and faillock settings, read without running anything.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace compliance {

using Settings = std::map<std::string, std::string, std::less<>>;

// The key/value lines of a text: split at the first `sep`, or at the first
// white space when the line has none; "#" lines and blank lines skipped; the
// last of a repeated key wins.
Settings parse_settings(std::string_view text, char sep);
// The same over a file; a missing, unreadable or non-UTF-8 file is empty.
Settings read_settings(const std::filesystem::path& path, char sep);
// A key's value as a signed 64-bit decimal ("+"/"-" then digits only).
std::optional<int64_t> setting_int(const Settings& settings, std::string_view key);

// A configuration file's whole text; empty when missing, unreadable or not UTF-8.
std::string config_text(const std::filesystem::path& path);

// The reply's data over the host's files.
core::json password_policy_data(const core::Host& host);
core::Envelope password_policy(const core::Host& host);

}  // namespace compliance
