/*
 * Gathers what a desktop file browser shows beside the folders: the trash, places, recently used
 * files, past file operations and ways to recover lost files. Small text parsers turn trash info
 * files, GTK bookmarks and the recently-used list into JSON rows, and the envelope functions add
 * what gsettings, xdg-user-dir and the storage usage report. trash and trash_summary both rest on
 * trash_items, activity reuses recent, and recovery_options reuses trash_summary. A tool that
 * fails usually costs a row or leaves a null, not the whole answer. No result is cached here, so
 * each call scans again.
 */
#include "modules/files/desk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/plural.hpp"
#include "core/exec.hpp"
#include "core/history.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"

namespace files {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr size_t kRecentMax = 300;

// The result is 0 to 15, or -1 for anything else, so a caller can test both digits of an escape
// before using them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last component as text, or nothing for a path without one ("/").
std::optional<std::string> last_name(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  // Trailing slashes are gone by now, so "/media/usb/" yields "usb", while "/" and an empty path
  // have nothing left.
  if (p.empty()) return std::nullopt;
  size_t slash = p.rfind('/');
  return core::util::repair_utf8(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The standard output of a gsettings get, trimmed; nothing when it cannot run.
std::optional<std::string> gsetting(const core::Host& host, std::string_view schema, std::string_view key) {
  auto r = host.run("gsettings", {"get", std::string(schema), std::string(key)}, kToolTimeout);
  if (!r || r->code != 0) return std::nullopt;
  // The value keeps the form gsettings prints, for example a bare false for a boolean, and callers
  // compare against that text.
  return core::util::trim(r->out);
}

bool exists_following(const std::string& p) {
  struct stat st;
  // stat follows links, so a link whose target is gone does not exist here.
  return ::stat(p.c_str(), &st) == 0;
}

// Newest first by a text key; rows without it last; stable.
void sort_desc_by(std::vector<json>& rows, const char* key) {
  std::stable_sort(rows.begin(), rows.end(), [key](const json& a, const json& b) {
    // Each row must contain the key, as a string or null: operator[] on a const object does not
    // add a missing one.
    const json& ka = a[key];
    const json& kb = b[key];
    // Two rows without a value compare as equal, which keeps the ordering consistent as the sort
    // requires and leaves them in their earlier order.
    if (ka.is_null() || kb.is_null()) return !ka.is_null() && kb.is_null();
    // Plain text comparison orders ISO timestamps by time, since their fields have fixed widths
    // and run from year down: "2024-05-02T10:00:00" sorts before "2024-04-30T23:00:00".
    return ka.get_ref<const std::string&>() > kb.get_ref<const std::string&>();
  });
}

}  // namespace

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters after the percent sign. A cut or malformed escape such as "%4" at
    // the end, or "%zz", is copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%20" the digits 2 and 0 give 2 * 16 + 0 = 32, a blank. The index skips both digits,
        // and the loop's own step skips the percent sign.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Repair waits until all bytes are joined, because one character may span several escapes:
  // "%C3%A9" is a single letter.
  return core::util::repair_utf8(std::move(out));
}

fs::path trash_dir(const core::Host& host) { return host.home_dir() / ".local/share/Trash"; }

std::optional<std::string> trash_id(std::string_view file_name) {
  std::string name = core::util::repair_utf8(file_name);
  static constexpr std::string_view kSuffix = ".trashinfo";
  if (name.ends_with(kSuffix)) name.resize(name.size() - kSuffix.size());
  // Besides the folder's own two entries this rejects "..trashinfo" and "...trashinfo", whose ids
  // would be "." and ".." and would name the files folder itself or its parent.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

TrashInfo parse_trash_info(std::string_view text) {
  TrashInfo info;
  for (auto line : core::util::split_lines(text)) {
    // The first Path and the first DeletionDate win, and later ones are ignored. Only the path is
    // percent-decoded; 5 and 13 are the lengths of the two prefixes. A missing line leaves its
    // field empty.
    if (!info.path && line.starts_with("Path=")) info.path = url_decode(line.substr(5));
    else if (!info.deleted && line.starts_with("DeletionDate=")) info.deleted = std::string(line.substr(13));
  }
  return info;
}

json trash_items(const fs::path& trash) {
  std::vector<json> items;
  const fs::path info_dir = trash / "info", files_dir = trash / "files";
  // Without an info folder the list is simply empty and the total 0. The info entries drive the
  // listing, so data that has no info file does not appear.
  if (DIR* dir = ::opendir(info_dir.c_str())) {
    while (dirent* d = ::readdir(dir)) {
      auto id = trash_id(d->d_name);
      if (!id) continue;
      // The data's name in its own bytes; the id shown is its repaired text.
      std::string_view raw_id(d->d_name);
      // Removes the 10 bytes of ".trashinfo". The path to the data is built from this form, since
      // a repaired name might not match the one on disk.
      if (raw_id.ends_with(".trashinfo")) raw_id.remove_suffix(10);
      std::string text;
      // Opened relative to the folder being read, and without blocking, so a pipe placed there
      // cannot stall the listing. Only a regular file is then read.
      if (auto fd = core::util::UniqueFd(::openat(::dirfd(dir), d->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)); fd) {
        struct stat st;
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
          char buf[8192];
          // Appending stops once the text has reached 1 MiB (1 << 20 bytes), which bounds the
          // memory an oversized info file can take.
          for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < (1u << 20);)
            text.append(buf, static_cast<size_t>(n));
        }
      }
      // Text that is not valid UTF-8 is dropped as a whole; the item is still listed, with null
      // for its path and date.
      if (!core::util::is_valid_utf8(text)) text.clear();
      TrashInfo info = parse_trash_info(text);
      const fs::path data = files_dir / std::string(raw_id);
      struct stat own, target;
      // Two questions are asked of the data: stat tells whether it leads to something, lstat
      // whether the entry itself is there. A link with a missing target therefore has exists false
      // but still gets a size.
      const bool present = ::stat(data.c_str(), &target) == 0;
      const bool own_ok = ::lstat(data.c_str(), &own) == 0;
      items.push_back(json{{"id", *id},
                           {"original_path", opt(info.path)},
                           {"deleted", opt(info.deleted)},
                           {"size", own_ok ? modules::dir_size(data) : 0},
                           {"dir", present && S_ISDIR(target.st_mode)},
                           {"exists", present}});
    }
    ::closedir(dir);
  }
  sort_desc_by(items, "deleted");
  uint64_t total = 0;
  // Must run before the items are moved into the result below.
  for (const auto& i : items) total += i["size"].get<uint64_t>();
  return json{{"items", std::move(items)}, {"total", total}};
}

core::Envelope trash(const core::Host& host) {
  json data = trash_items(trash_dir(host));
  data["auto_empty"] = opt(gsetting(host, "org.gnome.desktop.privacy", "remove-old-trash-files"));
  json others = json::array();
  // The freedesktop trash layout keeps a user's trash on another volume in a top folder named
  // after the user id, for example ".Trash-1000".
  const std::string uid_folder = fmt::format(".Trash-{}", host.user_id());
  const json usage = storage::usage(host).value;
  if (usage.contains("data") && usage["data"].is_array())
    for (const auto& row : usage["data"]) {
      if (!row.is_object() || !row.contains("mount") || !row["mount"].is_string()) continue;
      const std::string mount = row["mount"];
      const fs::path p = host.path(mount) / uid_folder;
      struct stat st;
      if (::lstat(p.c_str(), &st) != 0) continue;
      // These sizes are reported one by one and are not added to the total, which covers the home
      // trash only.
      others.push_back(json{{"mount", mount}, {"path", host.system_path(p)}, {"size", modules::dir_size(p)}});
    }
  data["other_volumes"] = std::move(others);
  return modules::ok(std::move(data));
}

std::pair<uint64_t, uint64_t> trash_summary(const core::Host& host) {
  // Costs a full scan, including the size of each item, even for a caller that needs only the
  // count.
  const json data = trash_items(trash_dir(host));
  return {data["items"].size(), data["total"].get<uint64_t>()};
}

json bookmark_places(std::string_view text) {
  json out = json::array();
  for (auto line : core::util::split_lines(text)) {
    auto words = core::util::split_words(line);
    if (words.empty()) continue;
    std::string_view word = words.front();
    if (word.size() < 7 || !word.starts_with("file://")) continue;
    const std::string path = url_decode(word.substr(7));
    size_t space = line.find(' ');
    std::string name = space != std::string_view::npos ? core::util::repair_utf8(line.substr(space + 1))
                                                       : last_name(path).value_or("");
    out.push_back(json{{"name", name}, {"path", path}, {"kind", "bookmark"}});
  }
  return out;
}

core::Envelope places(const core::Host& host) {
  const std::string home = host.home_dir().string();
  json out = json::array();
  out.push_back(json{{"name", "Home"}, {"path", home}, {"kind", "home"}});
  for (std::string_view name : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS"}) {
    auto r = host.run("xdg-user-dir", {std::string(name)}, kToolTimeout);
    if (!r || r->code != 0) continue;
    const std::string p = core::util::trim(r->out);
    struct stat st;
    // xdg-user-dir can answer with the home folder itself when a folder is not configured;
    // skipping that avoids a second Home entry.
    if (p.empty() || p == home || ::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.push_back(json{{"name", opt(last_name(p))}, {"path", p}, {"kind", "xdg"}});
  }
  // A missing bookmarks file is read as empty text and adds no places.
  for (auto& b : bookmark_places(core::util::read_file(home + "/.config/gtk-3.0/bookmarks").value_or("")))
    out.push_back(std::move(b));
  const json usage = storage::usage(host).value;
  if (usage.contains("data") && usage["data"].is_array())
    for (const auto& row : usage["data"]) {
      if (!row.is_object() || !row.contains("mount") || !row["mount"].is_string()) continue;
      const std::string& m = row["mount"].get_ref<const std::string&>();
      // Only mounts under the usual places for removable and extra volumes are shown, so the root
      // and system mounts stay out.
      if (!m.starts_with("/media") && !m.starts_with("/mnt") && !m.starts_with("/run/media")) continue;
      out.push_back(
          json{{"name", opt(last_name(m))}, {"path", m}, {"kind", "volume"}, {"free", row.value("available", json())}});
    }
  out.push_back(json{{"name", "Trash"}, {"path", (trash_dir(host) / "files").string()}, {"kind", "trash"}});
  out.push_back(json{{"name", "Computer (read-only)"}, {"path", "/"}, {"kind", "root"}});
  return modules::ok(std::move(out));
}

std::optional<std::string> xbel_attr(std::string_view element, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  size_t at = element.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = element.substr(at + needle.size());
  size_t quote = rest.find('"');
  // A value without a closing quote runs to the end of the element.
  return core::util::repair_utf8(quote == std::string_view::npos ? rest : rest.substr(0, quote));
}

json recent_rows(std::string_view xbel) {
  // The trailing blank matters: it keeps "<bookmark:application" from being taken for the start of
  // a new bookmark.
  static constexpr std::string_view kOpen = "<bookmark ";
  static constexpr std::string_view kApp = "<bookmark:application name=\"";
  std::vector<json> rows;
  size_t at = xbel.find(kOpen);
  while (at != std::string_view::npos) {
    const size_t start = at + kOpen.size();
    const size_t next = xbel.find(kOpen, start);
    // Each part ends where the next bookmark opens, so an attribute missing here is not picked up
    // from the following entry.
    std::string_view part = xbel.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    at = next;
    auto href = xbel_attr(part, "href");
    std::optional<std::string> local;
    if (href && href->size() >= 7 && href->starts_with("file://")) local = url_decode(std::string_view(*href).substr(7));
    json app = nullptr;
    // Takes the first application named in the entry; null when there is none or its name is not
    // closed.
    if (size_t a = part.find(kApp); a != std::string_view::npos) {
      std::string_view rest = part.substr(a + kApp.size());
      size_t q = rest.find('"');
      if (q != std::string_view::npos) app = core::util::repair_utf8(rest.substr(0, q));
    }
    // An address that is not a local file is kept as written and has exists false, since there is
    // no path to look up.
    rows.push_back(json{{"path", local ? *local : href.value_or("")},
                        {"modified", opt(xbel_attr(part, "modified"))},
                        {"visited", opt(xbel_attr(part, "visited"))},
                        {"app", app},
                        {"exists", local && exists_following(*local)}});
  }
  // Sorting comes before the cut, so the 300 rows kept are the newest ones.
  sort_desc_by(rows, "modified");
  if (rows.size() > kRecentMax) rows.resize(kRecentMax);
  return rows;
}

core::Envelope recent(const core::Host& host) {
  auto text = core::util::read_file(host.home_dir() / ".local/share/recently-used.xbel");
  // An unreadable file counts as an empty list rather than an error.
  json rows = recent_rows(text ? core::util::repair_utf8(std::move(*text)) : std::string());
  // Only an explicit "false" means tracking is off; without the schema
  // gsettings prints nothing, which says nothing about the user's choice.
  if (gsetting(host, "org.gnome.desktop.privacy", "remember-recent-files") == std::optional<std::string>("false"))
    return modules::avail(modules::Status::Unsupported, "Recent-file tracking is disabled in GNOME privacy settings",
                          std::move(rows));
  return modules::ok(std::move(rows));
}

bool is_file_activity(const json& entry) {
  if (!entry.is_object()) return false;
  auto m = entry.find("module");
  return m != entry.end() && m->is_string() && (*m == "files" || *m == "cleanup");
}

core::Envelope activity(const core::Host& host) {
  json ops = json::array();
  // The 500 are read before filtering, so fewer operations may be returned even when older ones
  // exist.
  for (auto& e : core::history::history_log().read_recent(500))
    if (is_file_activity(e)) ops.push_back(std::move(e));
  // Only the rows are taken over; the status of the recent-files answer is not passed on.
  json data = recent(host).value.value("data", json());
  return modules::ok(json{{"operations", std::move(ops)}, {"recent_files", std::move(data)}});
}

core::Envelope recovery_options(const core::Host& host) {
  const bool timeshift = host.has_tool("timeshift");
  const auto root_type = storage::mount_for_path(host, "/");
  // An unknown root type counts as not Btrfs.
  const bool btrfs = root_type && *root_type == "btrfs";
  const auto [count, bytes] = trash_summary(host);
  (void)bytes;
  const bool has_jobs = !backup::load_jobs().empty();
  const bool photorec = host.has_tool("photorec");
  // The flags show that a means is present, not that it holds anything: Timeshift and photorec
  // depend on the tool being found, Btrfs on the root type alone, and Trash is available even with
  // no items.
  json options = json::array({
      json{{"method", "Trash"}, {"available", true}, {"detail", fmt::format("{} can be restored", core::util::count_of(count, "item"))}},
      json{{"method", "Zerlap Orvan backups"},
           {"available", has_jobs},
           {"detail", "Restore individual files from Backup \u2192 Restore"}},
      json{{"method", "Timeshift snapshots (system files only)"},
           {"available", timeshift},
           {"detail", "Timeshift excludes home by default"}},
      json{{"method", "Btrfs snapshots"},
           {"available", btrfs},
           {"detail", btrfs ? "Root is Btrfs; snapshots may exist in .snapshots" : "Root filesystem is not Btrfs"}},
      json{{"method", "Undelete tools (testdisk/photorec)"},
           {"available", photorec},
           {"detail",
            "For permanently deleted files: stop writing to the disk and run photorec from another medium. Success is "
            "not guaranteed, and SSD TRIM usually makes recovery impossible."}},
  });
  return modules::ok(json{
      {"options", std::move(options)},
      {"note", "There is no reliable undelete on ext4/SSD once a file is permanently deleted; use Trash and backups."}});
}

}  // namespace files
