#pragma once
// What a job's engine is asked: the arguments of rsync snapshot folders, GNU
// tar listed-incremental archives, restic and borg repositories, and the
// choices of base and level. All pure but the GPG key lookup; the run itself
// is an action's.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/store/backup.hpp"

namespace backup {

using core::store::Job;

// A tar job writes a level-0 archive once this many archives follow the
// newest full one, so no chain grows without end.
inline constexpr size_t kMaxChain = 30;

// Arguments of each engine command. Every job text reaches the engine after
// an option name ("--exclude=...") or as an absolute path, never as an option.
std::vector<std::string> rsync_args(const Job& job, const std::optional<std::string>& link_base,
                                    const std::string& in_progress);
std::vector<std::string> tar_args(const Job& job, const std::string& snapshot_file, const std::string& archive);
std::vector<std::string> restic_backup_args(const Job& job);
std::vector<std::string> borg_create_args(const Job& job, const std::string& archive_arg);
std::vector<std::string> gpg_encrypt_args(const std::string& fingerprint, const std::string& output,
                                          const std::string& input);
// A borg pattern without a style prefix ("sh:", "fm:", ...) or a leading "/"
// matches that name anywhere: "sh:**/{}".
std::string borg_exclude(std::string_view pattern);

// rsync's link base for the job's mode among the existing snapshots (oldest
// first); `has_marker` tells whether a snapshot holds ".zorq-full".
std::optional<std::string> rsync_link_base(const Job& job, const std::vector<std::string>& snapshots,
                                           const std::function<bool(const std::string&)>& has_marker);
// Whether the next tar archive is level 0: mode full, no level0.snar, or a
// chain of kMaxChain archives after the newest full one.
bool tar_level0_due(const Job& job, bool level0_exists, const std::vector<std::string>& archives);

// The fingerprints of the keys in `gpg --with-colons --list-keys` output
// that can encrypt (not revoked, expired, invalid or disabled).
std::vector<std::string> gpg_encryption_keys(std::string_view colons);
// The one usable key the recipient names, or invalid_input "GPG recipient
// must match exactly one usable key: {}".
core::AppResult<std::string> resolve_gpg_recipient(const core::Host& host, const std::string& recipient);

}  // namespace backup
