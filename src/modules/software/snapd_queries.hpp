#pragma once
// The snap queries: the installed snaps ("software.snap") and the interface
// plugs of one snap ("software.snap_connections"), asked of snapd over its
// socket; the row builders are pure, for any JSON snapd may send.
#include <chrono>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/util/http.hpp"

namespace software {

// One row of "software.snap" from one snapd snap object: its members copied
// whatever their type, null when absent (anything but an object gives nulls).
core::json snap_row(const core::json& snap);

// Whether a plug of snapd's connections reply belongs to the snap `name`.
bool is_connection_of(const core::json& plug, std::string_view name);
// One row of "software.snap_connections": "plug" "snap:plug", "interface",
// "connected" (at least one connection) and "slot" (the connections as sent).
core::json plug_row(const core::json& plug);

// The handlers, asking the host's snapd.
core::Envelope snaps(const core::Host& host);
core::Envelope snap_connections(const core::Host& host, std::string_view name);
// The same, waiting at most `timeout` for snapd.
core::Envelope snap_connections_within(const core::Host& host, std::string_view name,
                                       std::chrono::milliseconds timeout);

}  // namespace software
