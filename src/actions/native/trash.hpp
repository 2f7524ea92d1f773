#pragma once
// Emptying the trash and putting items back where they came from.
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace actions::native {

// gio's empty, then the home trash emptied by hand when gio is missing,
// fails, or leaves items behind (it does without a trash backend).
core::AppResult<core::json> empty_trash(const core::Host& host);
// The hand-made part alone: files, info and expunged emptied, the folders kept.
core::AppResult<core::json> empty_home_trash();

// {"restored", "problems", "verification"}.
core::AppResult<core::json> restore_from_trash(const std::vector<std::string>& ids);

}  // namespace actions::native
