#pragma once
// The installed snaps as snapd lists them.
#include <string>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/software/snaps.hpp"

namespace software {

// The "result" member of a "/v2/snaps" reply body: null when the body is not
// an object or has none. The type is not checked; callers count an array.
core::json snaps_result_in(const core::json& body);

// Asks the host's snapd afresh; an unreachable snapd is the transport's
// error, unchanged.
core::AppResult<core::json> snapd_snaps(const core::Host& host);

}  // namespace software
