#pragma once
// Sizes of the download and build caches of common developer tools, with a
// hint on how each is emptied. Only measures.
#include <filesystem>
#include <future>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/devtools/tables.hpp"

namespace devtools {

// One scan thread per CACHE_DIRS row; the handles in table order.
std::vector<std::future<core::json>> spawn_cache_scans(const core::Host& host);

// "devtools.caches": {"caches", "total", "note"}. Never fails.
core::Envelope caches(const core::Host& host);

}  // namespace devtools
