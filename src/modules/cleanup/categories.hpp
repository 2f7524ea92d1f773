#pragma once
// The fixed cleanup categories and the scanner that lists what each would
// remove. Scanning only reads. Every folder is found from a home folder and a
// base folder for the system roots, so fixture trees stand in for both.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace cleanup {

struct CleanupCategory {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view risk;
  bool system;
};

std::span<const CleanupCategory> categories();
const CleanupCategory* find_category(std::string_view id);

// Where the categories look: the user's home folder and the folder that
// stands for "/" (tmp, var/tmp, var/cache/apt/archives, var/crash, var/log).
struct ExclusionState;

struct Roots {
  std::filesystem::path home;
  std::filesystem::path base = "/";
  // The exclusion list read once for a whole scan; null: read anew at every
  // folder, so an edit during a long walk counts from the next folder on.
  std::shared_ptr<const ExclusionState> exclusions;
  // Ages are counted to this clock's time (ms since 1970).
  core::Host::Clock wall_ms = [] { return core::util::now_ms_system(); };
  // The runner of the machine's tools (xdg-user-dir names the downloads).
  core::Host::Runner run = core::Host{}.runner;
  static Roots current();
};

enum class ItemKind : uint8_t { File, TrashTree, Marker, Snap };

struct CleanupItem {
  std::string path;  // or "snap:{name}:{revision}"
  uint64_t size = 0;
  // How the deletion finds it again: `anchor` is opened (a link there is
  // followed), everything after it without following any link; the file must
  // still be the one scanned.
  ItemKind kind = ItemKind::File;
  std::string anchor;
  uint64_t dev = 0;
  uint64_t ino = 0;
};

// The exclusion list as the walking categories see it: nothing when the file
// exists but cannot be read or parsed (the categories then list nothing).
struct ExclusionState {
  std::vector<std::string> paths;
  bool readable = true;
  std::string error;
};
std::filesystem::path exclusions_path();
// Read without touching the file; cached on mtime, size and inode.
ExclusionState load_exclusions();
// Whether `path` is an excluded path or lies below one (by components).
bool excluded(std::string_view path, std::span<const std::string> exclusions);

// Whole days since the later of access and modification, truncated; negative
// for times in the future.
int64_t age_days(int64_t atime, int64_t mtime, int64_t now);

// Retention days from the preferences, kept within 3..3650.
uint32_t retention_days();
uint32_t clamp_retention(uint64_t days);

// Root's system cleanup runs on the user's exclusions and retention, not
// root's own: the privileged runner puts them on the action line as
// "exclusions" and "log_retention_days", and the helper installs them here.
struct RunSettings {
  std::vector<std::string> exclusions;
  uint32_t log_retention_days = 30;
};
// Adds this user's settings to a cleanup_system line; fails while the
// exclusions cannot be read, so nothing runs without them.
core::AppResult<void> add_user_settings(core::json& line);
// Both members present and well formed, else "invalid_input".
core::AppResult<RunSettings> run_settings_from_line(const core::json& line);
// From now on load_exclusions and retention_days answer these (nullopt: the
// process's own files again).
void use_run_settings(std::optional<RunSettings> settings);

// The download folder the partial-download category walks.
std::filesystem::path download_dir(const Roots& roots);

std::vector<CleanupItem> scan_category(std::string_view id, const Roots& roots = Roots::current());
std::pair<uint64_t, uint64_t> category_totals(std::string_view id, const Roots& roots = Roots::current());
// The same from items already scanned.
std::pair<uint64_t, uint64_t> totals_of(std::string_view id, const std::vector<CleanupItem>& items);

// The trash_old age test: a "DeletionDate=" value at least 30 days before
// `now_local` (both local wall-clock seconds without zone).
std::optional<int64_t> deletion_local_secs(std::string_view info_text);
// Seconds since 1970 of the local wall-clock time at `t`.
int64_t local_secs(std::time_t t);

}  // namespace cleanup
