#pragma once
// Configuration snapshots: the texts of key /etc files and folders, the
// user's dconf settings and the hand-installed packages, stored as
// "<id>.json" in the data folder's "config-snapshots", and their comparison.
// Nothing is ever restored from them.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace settings {

// A captured file holds at most this many bytes; a longer one is left out.
inline constexpr size_t kSnapshotFileCap = 199'999;
// Entries of the snapshot folder kept after each snapshot, whatever they are.
inline constexpr size_t kSnapshotsKept = 30;

// Where a snapshot reads from (files, tools and the wall clock of its host)
// and where it is stored. The defaults are the machine and the data folder;
// tests inject their own.
struct SnapshotPlace {
  core::Host host;
  std::filesystem::path folder;  // empty: the data folder's "config-snapshots"
};

// Eight ASCII digits, "-", six ASCII digits, and nothing else.
bool is_snapshot_id(std::string_view text);

// Adds `path` (an absolute path as given, read on the host) to the "files"
// object when it resolves to a regular file of at most kSnapshotFileCap bytes
// of UTF-8 text, redacted. Anything else adds nothing.
void capture_config_file(core::json& files, std::string_view path, const core::Host& host);

// Takes and stores a snapshot, then trims the folder to kSnapshotsKept
// entries; {"files": count, "id"}.
core::AppResult<core::Envelope> config_snapshot(const core::Host& host);
core::AppResult<core::Envelope> config_snapshot_at(const SnapshotPlace& place);

// The stored ids, newest first (every entry's name without its ".json").
core::Envelope config_snapshots();
core::Envelope config_snapshots_at(const SnapshotPlace& place);

// One snapshot by id (checked by the caller) or "current" (taken now and
// stored); null when no such file can be read.
core::AppResult<core::json> load_config_snapshot(std::string_view id, const SnapshotPlace& place = {});

// From a to b: {"a", "b", "changes", "dconf_diff", "restore"}. Each side is a
// snapshot id or "current"; anything else is "invalid_input" "snapshot id"
// before any file is touched.
core::AppResult<core::Envelope> config_compare(const core::Host& host, std::string_view a, std::string_view b);
core::AppResult<core::Envelope> config_compare_at(std::string_view a, std::string_view b,
                                                  const SnapshotPlace& place);
// The comparison of two loaded snapshots (anything else counts as empty).
core::json compare_snapshots(const core::json& a, const core::json& b);

}  // namespace settings
