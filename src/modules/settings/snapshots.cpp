/*
 * Captures configuration texts into one JSON object, stores it under a name made from the host's
 * clock, and compares two such objects. File texts pass a size and UTF-8 check and then redaction,
 * so what is stored, and later compared, is the redacted text. A snapshot is written before the
 * folder is trimmed. A comparison checks both ids, loads each side from disk, taking a fresh
 * snapshot for "current", and then works on the loaded objects alone. The folder is the only state
 * the calls share.
 */
#include "modules/settings/snapshots.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/settings/readers.hpp"

namespace settings {
namespace fs = std::filesystem;
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

constexpr const char* kFixedFiles[] = {
    "/etc/fstab",
    "/etc/hosts",
    "/etc/hostname",
    "/etc/default/grub",
    "/etc/environment",
    "/etc/sysctl.conf",
    "/etc/apt/sources.list",
    "/etc/apt/apt.conf.d/20auto-upgrades",
    "/etc/ssh/sshd_config",
    "/etc/systemd/logind.conf",
    "/etc/systemd/journald.conf",
    "/etc/systemd/resolved.conf",
    "/etc/ufw/ufw.conf",
    "/etc/timezone",
    "/etc/default/locale",
    "/etc/gdm3/custom.conf",
};

constexpr const char* kFolders[] = {
    "/etc/apt/sources.list.d", "/etc/sysctl.d",         "/etc/systemd/system",        "/etc/modprobe.d",
    "/etc/default/grub.d",     "/etc/ssh/sshd_config.d", "/etc/systemd/logind.conf.d",
};

constexpr const char* kRestore =
    "Restoring /etc files is done per file with administrator rights after review. User desktop settings can be "
    "restored with 'dconf load / < file'. Automatic bulk restore of system configuration is not offered because "
    "it can break a running system.";

// Creation errors for a given folder are dropped here; the write or listing that follows meets the
// missing folder itself.
fs::path folder_of(const SnapshotPlace& place) {
  if (place.folder.empty()) return core::util::data_subdir("config-snapshots");
  std::error_code ec;
  fs::create_directories(place.folder, ec);
  return place.folder;
}

// Whole seconds, cut off rather than rounded: 1999 ms gives 1. Two snapshots within one second
// therefore get the same id and the same file name.
std::time_t now_of(const SnapshotPlace& place) { return static_cast<std::time_t>(place.host.wall_ms() / 1000); }

// Both ways of capturing a file end here, so no file text enters the object without passing redact
// first.
void put_file(core::json& files, std::string key, std::string_view text) {
  files[std::move(key)] = core::util::redact(text);
}

// A relative path is looked up in the folder behind dirfd; the default suits the full paths of the
// fixed files. Other encodings are turned away because the snapshot is written as JSON, which must
// be UTF-8.
std::optional<std::string> capturable_text(const fs::path& path, int dirfd = AT_FDCWD) {
  // Only a regular file is opened, and a longer one is not read to its end.
  auto text = core::util::read_regular_file(path, kSnapshotFileCap, dirfd);
  if (!text || !core::util::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// The regular files directly in one folder; sub-folders are not entered.
void capture_folder(core::json& files, std::string_view folder, const core::Host& host) {
  DIR* dir = ::opendir(host.path(folder).c_str());
  if (!dir) return;
  while (const struct dirent* de = ::readdir(dir)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    if (auto text = capturable_text(de->d_name, ::dirfd(dir)))
      put_file(files, core::util::repair_utf8(std::string(folder) + "/" + de->d_name), *text);
  }
  ::closedir(dir);
}

// The text of a run's standard output, null when the program could not run
// or failed.
core::json output_or_null(const core::Host& host, std::string_view program, const std::vector<std::string>& args) {
  auto r = host.run(program, args, kToolTimeout);
  // Null keeps a failed run apart from one that printed nothing, which gives an empty text.
  if (!r || r->code != 0) return nullptr;
  return std::move(r->out);
}

// Written like save_json (pretty, temporary file, rename) but without the
// store's lock file beside it: in this folder every entry takes one of the
// kept places and shows in the list.
core::AppResult<void> store_snapshot(const fs::path& path, const core::json& snapshot) {
  core::store::remove_stale_temporaries(path);
  return core::store::replace_file(path, core::store::Stored<core::json>::write(snapshot), 0666);
}

// Ids have a fixed width and start with the date, so ascending name order is oldest first and the
// front of the list goes. Other names in the folder are sorted and counted along with them.
core::AppResult<void> keep_newest(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return core::AppError::from_io(ec);
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  // Adding on the left avoids the wrap-around of size() - 30 on a shorter list. With 32 entries, i
  // = 0 and 1 pass (30 and 31 are below 32) and 2 stops, so two entries go.
  for (size_t i = 0; i + kSnapshotsKept < entries.size(); ++i) {
    std::error_code ignored;
    fs::remove(entries[i], ignored);
  }
  return {};
}

std::string text_or_empty(const core::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Returns a reference into the snapshot or to a shared empty object, so the snapshot must outlive
// its use.
const core::json& files_of(const core::json& snapshot) {
  static const core::json kNone = core::json::object();
  if (!snapshot.is_object()) return kNone;
  auto it = snapshot.find("files");
  return it != snapshot.end() && it->is_object() ? *it : kNone;
}

core::json member_or_null(const core::json& snapshot, const char* key) {
  if (!snapshot.is_object()) return nullptr;
  auto it = snapshot.find(key);
  return it != snapshot.end() ? *it : core::json();
}

bool is_compare_side(std::string_view text) { return text == "current" || is_snapshot_id(text); }

}  // namespace

// The length is tested first, so index 8 exists. "20261231-134530" passes; a text with "/" or "."
// cannot, which keeps a file name built from an id inside the snapshot folder.
bool is_snapshot_id(std::string_view text) {
  if (text.size() != 15 || text[8] != '-') return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

void capture_config_file(core::json& files, std::string_view path, const core::Host& host) {
  if (auto text = capturable_text(host.path(path))) put_file(files, std::string(path), *text);
}

core::AppResult<core::Envelope> config_snapshot_at(const SnapshotPlace& place) {
  core::json files = core::json::object();
  for (const char* path : kFixedFiles) capture_config_file(files, path, place.host);
  for (const char* folder : kFolders) capture_folder(files, folder, place.host);

  // A failed dump stays null and only text is redacted; the package list is stored as printed.
  core::json dconf = output_or_null(place.host, "dconf", {"dump", "/"});
  if (dconf.is_string()) dconf = core::util::redact(dconf.get<std::string>());
  const std::string id = core::util::file_stamp(now_of(place));
  const std::string ts = core::util::iso_from_epoch(now_of(place));
  core::json packages = output_or_null(place.host, "apt-mark", {"showmanual"});

  // Counted now because files is moved into the snapshot in the next statement.
  const size_t count = files.size();
  core::json snapshot = {{"dconf", std::move(dconf)},
                         {"files", std::move(files)},
                         {"id", id},
                         {"packages_manual", std::move(packages)},
                         {"ts", ts}};
  const fs::path folder = folder_of(place);
  // Storing first means a failed write removes no older snapshot, and the new one counts among
  // those kept. An error from the trimming is returned even though the snapshot is already stored.
  if (auto saved = store_snapshot(folder / (id + ".json"), snapshot); !saved) return std::move(saved).error();
  if (auto kept = keep_newest(folder); !kept) return std::move(kept).error();
  return core::envelope::ok({{"files", count}, {"id", id}});
}

core::AppResult<core::Envelope> config_snapshot(const core::Host& host) { return config_snapshot_at({.host = host, .folder = {}}); }

core::Envelope config_snapshots_at(const SnapshotPlace& place) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder_of(place), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Names are repaired because they go into a JSON reply. Every trailing ".json" comes off, so
    // "x.json.json" is listed as "x".
    std::string name = core::util::repair_utf8(it->path().filename().string());
    while (name.ends_with(".json")) name.resize(name.size() - 5);
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  return core::envelope::ok(names);
}

core::Envelope config_snapshots() { return config_snapshots_at({}); }

core::AppResult<core::json> load_config_snapshot(std::string_view id, const SnapshotPlace& place) {
  std::string wanted(id);
  // The fresh snapshot is read back from its file, so both sides of a comparison have gone through
  // the same writing and reading.
  if (id == "current") {
    auto taken = config_snapshot_at(place);
    if (!taken) return std::move(taken).error();
    const core::json& data = taken->value["data"];
    wanted = text_or_empty(data.is_object() && data.contains("id") ? data["id"] : core::json());
  }
  return core::store::load_json<core::json>(folder_of(place) / (wanted + ".json"));
}

// Removed and modified files come first, in one run by name, and added ones follow. Since
// line_diff ignores positions, a file whose lines were only reordered is "modified" with an empty
// diff.
core::json compare_snapshots(const core::json& a, const core::json& b) {
  const core::json& fa = files_of(a);
  const core::json& fb = files_of(b);
  core::json changes = core::json::array();
  // Objects iterate in ascending key order.
  for (auto it = fa.begin(); it != fa.end(); ++it) {
    auto other = fb.find(it.key());
    if (other == fb.end())
      changes.push_back({{"change", "removed"}, {"file", it.key()}});
    else if (*other != it.value())
      changes.push_back({{"change", "modified"},
                         {"diff", line_diff(text_or_empty(it.value()), text_or_empty(*other))},
                         {"file", it.key()}});
  }
  for (auto it = fb.begin(); it != fb.end(); ++it)
    if (!fa.contains(it.key())) changes.push_back({{"change", "added"}, {"file", it.key()}});

  // A missing or null dump counts as empty text, so if just one side has a dump, its lines fill
  // the difference up to the cap in line_diff.
  const std::string da = text_or_empty(member_or_null(a, "dconf"));
  const std::string db = text_or_empty(member_or_null(b, "dconf"));
  return {{"a", member_or_null(a, "ts")},
          {"b", member_or_null(b, "ts")},
          {"changes", std::move(changes)},
          {"dconf_diff", da == db ? core::json() : core::json(line_diff(da, db))},
          {"restore", kRestore}};
}

core::AppResult<core::Envelope> config_compare_at(std::string_view a, std::string_view b,
                                                  const SnapshotPlace& place) {
  // The only guard before an id becomes part of a file name.
  if (!is_compare_side(a) || !is_compare_side(b))
    return core::AppError::make(core::ErrorCode::InvalidInput, "snapshot id");
  // Both ids have been checked by now, so a bad b does not first cause a snapshot to be taken for
  // a "current" a.
  auto sa = load_config_snapshot(a, place);
  if (!sa) return std::move(sa).error();
  auto sb = load_config_snapshot(b, place);
  if (!sb) return std::move(sb).error();
  return core::envelope::ok(compare_snapshots(*sa, *sb));
}

core::AppResult<core::Envelope> config_compare(const core::Host& host, std::string_view a, std::string_view b) {
  return config_compare_at(a, b, {.host = host, .folder = {}});
}

}  // namespace settings
