#pragma once
// How the machine updates itself ("updates.policy"): APT's periodic
// settings, unattended-upgrades and its allowed origins, the two APT timers,
// our maintenance-window drop-in, the update notifier's interval and the
// release-upgrade prompt. Values are passed on as the files say them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace updates {

// The text between the first two double quotes of the first line holding
// `key` (a commented-out line too); nothing when that line has no quote.
std::optional<std::string> periodic_value(std::string_view text, std::string_view key);
// The quoted origin patterns of a 50unattended-upgrades text, in file order:
// lines that begin with a double quote and hold "${distro_id}" or a colon,
// trailing ";" and the outer quotes taken off.
core::json allowed_origins(std::string_view text);
// The rest of the first line beginning with exactly "Prompt=".
std::optional<std::string> release_prompt(std::string_view text);

// The data over files under `root`, gsettings and systemctl.
core::json policy_data(const core::Host& host);
core::Envelope policy(const core::Host& host);

}  // namespace updates
