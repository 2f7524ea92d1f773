#pragma once
// In-process executors of native plans: file operations and the managed
// system files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "actions/action.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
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
// Starts a program on its own: new session, standard streams on /dev/null,
// not waited for and never left as our zombie; the exec's failure is ours.
core::AppResult<void> start_detached(const std::string& path, const std::vector<std::string>& args);

// ---- reads only root may make ----

// {"data", "verification"} (and "interpretation" for "smart"); invalid_input
// "unknown" for any other what.
core::AppResult<core::json> privileged_read(const core::Host& host, std::string_view what, std::string_view arg);
// The pieces of the reads, over the host's files or a tool's output.
core::json sudo_rules(const core::Host& host);
core::json password_aging(const core::Host& host);
core::json auth_events(std::string_view journal);
core::json sshd_settings(std::string_view text);
// The lines of a dmidecode report that may be shared, joined with line feeds.
std::string shareable_dmi(std::string_view text);
// smartctl's output as the read's result: serial number removed, findings added.
core::AppResult<core::json> smart_read(std::string_view output);

// The mode text of chmod as a number, or nothing when unusable.
std::optional<uint32_t> parse_mode(std::string_view text);

}  // namespace actions::native
