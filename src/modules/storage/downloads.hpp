#pragma once
// Space that is often reclaimable without choosing a folder: the Downloads
// folder with ages and kinds, and the known cache folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace storage {

// "incomplete download", "installer/image", "archive" or "file".
std::string_view download_kind(const std::optional<std::string>& ext);

// The Downloads folder from xdg-user-dir's output (none when it did not run):
// blank output, or output naming the home folder itself (its "disabled"
// convention), means home/Downloads.
std::filesystem::path downloads_dir_from(const std::optional<std::string>& tool_output,
                                         const std::filesystem::path& home);

// "storage.downloads": files down to depth 3, largest first; the folder is
// what the host's xdg-user-dir names.
core::Envelope downloads(const core::Host& host, uint64_t days);
core::Envelope downloads_in(const std::filesystem::path& dir, uint64_t days, int64_t now_secs);

// "Browser", "Developer", "Thumbnails" or "Application", by exact name.
std::string_view cache_category(std::string_view name);
// Appends a cache row when the path exists (links followed), named `shown`
// when given (a system path read under a host's root).
void push_cache(core::json& rows, std::string_view name, const std::filesystem::path& path,
                std::string_view category, std::string_view safety, const std::filesystem::path& shown = {});
// The sum of "size" over rows that are not "Application data".
uint64_t caches_total(const core::json& rows);
// "storage.caches": the system's caches under the host's root.
core::Envelope caches(const core::Host& host);
core::Envelope caches_in(const core::Host& host, const std::filesystem::path& home);

}  // namespace storage
