#pragma once
// Performance marks: named snapshots of the last minute of live points, kept
// in perf-marks.json, and the comparison of two of them (or of one with now).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/metrics/state.hpp"

namespace performance {

using metrics::Monitor;

inline constexpr size_t kMaxMarks = 100;
inline constexpr size_t kMarkPoints = 60;

std::filesystem::path marks_path();
// Letters, digits (any script), blanks, "-", "_" and "." kept, the rest
// dropped; at most 60 characters kept.
std::string clean_label(std::string_view label);

// "performance.mark": the snapshot of the newest live points (or of the
// current sample when there are none), appended to the marks file. A failed
// save is the answer, so no mark is returned that the file does not hold.
core::AppResult<core::json> mark(const core::Host& host, const std::string& label);
// "performance.marks": the stored marks, oldest first.
core::json marks();
// "performance.compare": two mark ids or "now"; {"error": "mark not found"}
// when either does not resolve.
core::json compare(const std::string& from, const std::string& to);

// ---- the same with their state and file given (tests) ----

core::AppResult<core::json> mark_in(std::string_view label, Monitor& state, const core::Host& host,
                                    const std::filesystem::path& file);
core::json compare_in(std::string_view from, std::string_view to, Monitor& state,
                      const std::filesystem::path& file);
// The comparison end for a text: "now", or the first mark with that id.
std::optional<core::json> resolve_mark(const std::vector<core::json>& marks, std::string_view text, Monitor& state);
// One row of the table: the key read from both ends' "metrics".
core::json compare_row(std::string_view key, std::string_view label, std::string_view unit, const core::json& from,
                       const core::json& to);

}  // namespace performance
