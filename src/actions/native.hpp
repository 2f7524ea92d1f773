#pragma once
// In-process executors of native plans: file operations and the managed
// system files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

// Runs a native action; kinds without an executor here fail with internal
// "no native implementation for {kind}".
core::AppResult<core::json> execute(const Action& action, core::tasks::ProgressSink& sink);

// The header line every managed file starts with.
inline constexpr std::string_view kManagedHash = "# Managed by Zerlap Orvan";
inline constexpr std::string_view kManagedSlashes = "// Managed by Zerlap Orvan";

// Copies what stands at `path` to "{path}.zorq-bak" (a failed copy fails the
// write before anything changes), then writes `content` to a temporary file
// in the same folder and renames it over `path`: a crash or a full disk never
// leaves a truncated file.
core::AppResult<void> write_managed_file(const std::filesystem::path& path, std::string_view content);

// Byte counts shared by one copy or move, for its progress.
struct CopyProgress {
  uint64_t done = 0;
  uint64_t total = 1;
};
// Copies one file, link or folder to `target` (which must not exist yet).
core::AppResult<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                                core::tasks::ProgressSink& sink, CopyProgress& progress);

// Each executor of the file operations, for direct use.
core::AppResult<core::json> file_copy_or_move(const std::vector<std::string>& sources, const std::string& dest,
                                              bool overwrite, bool move, core::tasks::ProgressSink& sink);
core::AppResult<core::json> file_delete(const std::vector<std::string>& paths, core::tasks::ProgressSink& sink);
// The mode text of chmod as a number, or nothing when unusable.
std::optional<uint32_t> parse_mode(std::string_view text);

}  // namespace actions::native
