#pragma once
// The operation history and the audit log as the application answers them.
#include <cstdint>

#include "core/json_fwd.hpp"

namespace app {

// The newest `limit` lines, newest first, as a JSON array.
core::json history(uint64_t limit);
core::json audit(uint64_t limit);

}  // namespace app
