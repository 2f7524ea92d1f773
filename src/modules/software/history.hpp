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
#include "core/json_box.hpp"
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

// {apt, snap}: snap is null, not an empty list, where snapd gave no answer,
// and `snap_unread` says why ("Snap history: " and the reason).
struct HistoryRead {
  core::JsonBox data;
  std::optional<std::string> snap_unread;
};
HistoryRead history_read(const core::Host& host);
core::json history_data(const core::Host& host);
// "partial" with the reason where the snap history could not be read: no
// snap changes is news only where snapd answered.
core::Envelope history(const core::Host& host);

}  // namespace software
