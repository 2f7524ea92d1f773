#pragma once
// NetworkManager's journal entries of the last three days about state
// changes, connections, DHCP, carrier and Wi-Fi association.
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace network {

// One journal row per line of `journalctl -o json` output that parses;
// other lines (a truncated last one) are skipped.
core::json event_rows(std::string_view journal_json_lines);

// "network.events": always available, oldest first.
core::Envelope events();

}  // namespace network
