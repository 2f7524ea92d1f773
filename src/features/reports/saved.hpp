#pragma once
// Reports kept in the data folder (those automations generate) and the
// change history read from the operation log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace reports {

inline constexpr size_t kSavedKept = 200;

// The "reports" folder of the data folder, created 0700 when missing.
std::filesystem::path reports_folder();

// Generates `kind` with every default and saves it (redacted, 0600) as
// "{kind}-{%Y%m%d-%H%M%S}.json"; then keeps the 200 newest entries of the
// folder by the time stamp in their names, never the new file. Returns the
// saved file's path.
core::AppResult<std::string> generate_and_save(const core::Host& host, std::string_view kind);

// The entries to delete so that at most `keep` remain: oldest by the time
// stamp their names end in (names without one count as oldest), never `spare`.
std::vector<std::string> surplus(std::vector<std::string> names, size_t keep, std::string_view spare);

// "reports.saved": [{file, name, size}], names in descending byte order.
core::Envelope saved();
void sort_by_name(core::json& entries);

// "reports.history": the newest `limit` operations, newest first, then those
// of `module` when one is given.
core::json change_history(uint64_t limit, const std::optional<std::string>& module);

}  // namespace reports
