#pragma once
// What one recovery point holds ("backup.browse"), and the check every
// snapshot argument passes before anything is read or run with it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

inline constexpr size_t kBrowseCap = 5000;

// A snapshot argument this job can have: for rsync, tar and software lists
// an entry of the job's own list, for restic a snapshot id (8 to 64 lower
// hex digits), for borg an archive name with a letter or digit after any
// leading "::". Anything else is invalid_input "snapshot": it never reaches a
// path or a command line where it could be an option.
core::AppResult<void> check_snapshot(const Job& job, std::string_view snapshot);

// Rows {path, dir, size} of `tar -tvf` output (at most the cap).
core::json tar_listing_rows(std::string_view output);
// Rows of JSON lines: restic ("type" "dir") or borg ("type" "d").
core::json json_listing_rows(const std::vector<std::string>& lines, std::string_view dir_type);
// Rows of a walk of an rsync snapshot folder, the folder itself first.
core::json folder_rows(const std::string& root);

core::AppResult<core::Envelope> browse(const core::Host& host, const std::string& id, const std::string& snapshot);

}  // namespace backup
