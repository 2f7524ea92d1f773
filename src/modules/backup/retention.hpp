#pragma once
// Retention: which recovery points a job keeps. restic and borg apply the
// counts themselves; for rsync folders and tar archives the decision is
// made here from the names, and no kept point loses what it needs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;
using core::store::Retention;

// Group keys of a name beginning with "%Y-%m-%d": the first `bytes` bytes
// (the whole name when shorter or cut inside a character), and the weekly key
// year * 100 + ISO week (calendar year), none when the date does not read.
std::string prefix_key(std::string_view name, size_t bytes);
std::optional<int> weekly_key(std::string_view name);

// The names to delete, oldest first, from names ascending. With `chains`
// (tar) an incremental archive keeps the archive before it and a
// differential one the newest full archive before it, so every kept point
// can still be restored.
std::vector<std::string> retention_removals(const std::vector<std::string>& names, const Retention& keep, bool chains);

std::vector<std::string> restic_forget_args(const Job& job);
std::vector<std::string> borg_prune_args(const Job& job);

}  // namespace backup
