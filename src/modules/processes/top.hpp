#pragma once
// The heaviest processes of one snapshot of the process table: by CPU, by
// resident memory and by storage I/O rate, and the holders of the most
// network connections.
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace processes {

// {"cpu", "memory", "disk"}: at most ten whole rows each, heaviest first,
// ties in snapshot order; kernel threads only under "disk".
core::json rankings(const std::vector<core::json>& rows);
// The first ten entries of the "processes" list of a network.process_usage
// reply, unchanged; empty when the reply holds no such list.
core::json network_ranking(const core::json& per_process_reply);
// The rankings of one snapshot plus "network"; always "available".
core::Envelope top(const core::Host& host);

}  // namespace processes
