#pragma once
// The boots the journal knows, with their error counts and whether each
// ended in an orderly shutdown.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace logs {

inline constexpr size_t kMaxBoots = 30;

// The records of `journalctl --list-boots -o json`, newest first, at most
// kMaxBoots; none when the text is not one JSON array.
std::vector<core::json> newest_boots(std::string_view list_output);
// Whether the tail of a boot's log shows an orderly shutdown: "Reached
// target" and one of the power-off, reboot or journal-stop lines.
bool clean_shutdown(std::string_view tail);
// {boot_id, clean_shutdown, errors, first, index, last} of one record.
core::json boot_entry(const core::json& record, uint64_t errors, bool clean);

// "logs.boots": always available; an empty list without journalctl.
core::Envelope boots(const core::Host& host);

}  // namespace logs
