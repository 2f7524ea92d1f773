#pragma once
// What APT and snapd did ("software.history"): APT's history log with its
// rotated, compressed predecessors, newest transaction first, and snapd's
// change list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The rest of the first line of a record that begins with "field: ", as it
// stands.
std::optional<std::string> history_field(std::string_view record, std::string_view field);
// A package list split at the commas outside parentheses, items trimmed.
core::json split_package_list(const std::optional<std::string>& text);
// The transactions of the joined log text (oldest first), newest first.
core::json history_records(std::string_view text);
// The host's joined text: rotations 6 down to 1 (through zcat), then the
// current log.
std::string history_text(const core::Host& host);

core::json history_data(const core::Host& host);
core::Envelope history(const core::Host& host);

}  // namespace software
