#pragma once
// The cleanup page's read-only queries: every category sized at once with
// the facts around it, one category's items, the exclusions, maintenance
// hints and the fragmentation advice.
#include <span>
#include <string>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/cleanup/categories.hpp"

namespace core {
struct Host;
}

namespace cleanup {

core::json category_row(const CleanupCategory& c, std::pair<uint64_t, uint64_t> totals);
// Rows of /var/log files over 100,000,000 bytes, to a depth of 3.
core::json large_logs(const std::filesystem::path& log_root);

// "cleanup.scan", "cleanup.items".
core::Envelope scan(const core::Host& host);
// "cleanup.scan" of other folders (a fixture tree), the package and journal
// asks through `host`; its exclusions are read anew.
core::Envelope scan_at(const core::Host& host, Roots roots);
core::Envelope items(const core::Host& host, const std::string& category);

// "cleanup.exclusions", "cleanup.set_exclusions".
core::Envelope exclusions();
// Every path absolute, without ".." or NUL; shared with the configuration import.
core::AppResult<void> check_exclusions(std::span<const std::string> paths);
core::AppResult<core::json> set_exclusions(const core::json& args);

// The hints of one scan's data and the low-space mounts.
core::json recommendations_of(const core::json& scan_data, const std::vector<std::pair<std::string, double>>& low);
// "cleanup.recommendations".
core::Envelope recommendations(const core::Host& host);

core::json fragmentation_row(const core::json& usage_row);
core::json fragmentation_rows(const core::json& usage_data);
// "cleanup.fragmentation".
core::Envelope fragmentation(const core::Host& host);

}  // namespace cleanup
