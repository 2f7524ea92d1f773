#pragma once
// The heaviest processes of one snapshot of the process table: by CPU, by
// resident memory and by storage I/O rate.
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace processes {

// {"cpu", "memory", "disk"}: at most ten whole rows each, heaviest first,
// ties in snapshot order; kernel threads only under "disk".
core::json rankings(const std::vector<core::json>& rows);
// Always "available".
core::Envelope top();

}  // namespace processes
