/*
 * Builds two lists of space that may be reclaimed. For downloads, the folder is taken from
 * xdg-user-dir or falls back to a default, then walked to a limited depth, and each regular file
 * becomes a row with age, kind and an old flag. For caches, the entries of ~/.cache and a fixed
 * table of paths go through push_cache, which measures those that exist. Both lists are sorted by
 * size and returned with their totals.
 */
#include "modules/storage/downloads.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/collections.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "modules/storage/scan.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using core::json;

struct Kind {
  std::string_view kind;
  std::initializer_list<std::string_view> exts;
};
// No extension stands in two lists, so the order of the kinds has no effect. Matching is exact,
// and a new entry has to be spelled as file_row reports "ext".
const Kind kKinds[] = {
    {"incomplete download", {"crdownload", "download", "part"}},
    {"installer/image", {"deb", "iso", "appimage", "run", "rpm", "exe", "msi", "dmg", "img"}},
    {"archive", {"zip", "tar", "gz", "xz", "zst", "7z", "rar", "bz2", "tgz"}},
};

struct Category {
  std::string_view category;
  std::initializer_list<std::string_view> names;
};
const Category kCategories[] = {
    {"Browser", {"opera", "mozilla", "vivaldi", "chromium", "google-chrome", "BraveSoftware", "microsoft-edge"}},
    {"Developer",
     {"pip", "yarn", "pnpm", "bazel", "sccache", "pypoetry", "go-build", "node-gyp", "electron", "JetBrains",
      "cargo-xwin", "ms-playwright"}},
    {"Thumbnails", {"thumbnails"}},
};

constexpr char kCacheSafety[] = "Regenerable cache; the application recreates it (may be slower on first use)";

// The first character of `path` decides the root in caches_in: a slash means the host's root,
// anything else the home folder.
struct FixedCache {
  const char* path;  // relative paths are below the home folder
  const char* name;
  const char* category;
  const char* safety;
};
// The category "Application data" is also compared in caches_total, which leaves such rows out of
// the total. Changing that text here alone would add them in.
const FixedCache kFixed[] = {
    {".npm/_cacache", "npm cache", "Developer", "Regenerable"},
    {".cargo/registry/cache", "Cargo registry cache", "Developer", "Regenerable (crates re-download)"},
    {".gradle/caches", "Gradle caches", "Developer", "Regenerable"},
    {".m2/repository", "Maven repository", "Developer", "Regenerable (re-download)"},
    {"snap", "Snap user data caches", "Application data", "NOT a cache: contains snap application data \u2014 review only"},
    {".var/app", "Flatpak app data", "Application data", "Contains per-app data and caches \u2014 review only"},
    {"/var/cache/apt/archives", "APT package cache", "Package", "Safe: downloaded .deb files (apt clean)"},
    {"/var/lib/snapd/cache", "Snap package cache", "Package", "Managed by snapd (root)"},
    {"/var/log/journal", "System journal", "Logs", "Use journal vacuum with a retention policy"},
    {"/var/crash", "Crash reports", "Logs", "Safe after review"},
};

// Compares resolved paths, so a link to the home folder counts as the home folder. canonical fails
// on a path that does not exist; then only the spelling is compared, where "/home/u/./x" equals
// "/home/u/x".
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

std::string_view download_kind(const std::optional<std::string>& ext) {
  if (ext)
    for (const auto& k : kKinds)
      for (auto e : k.exts)
        if (*ext == e) return k.kind;
  return "file";
}

fs::path downloads_dir_from(const std::optional<std::string>& tool_output, const fs::path& home) {
  if (tool_output) {
    // The tool ends its line with a newline, which would otherwise become part of the folder name.
    std::string dir = core::util::trim(*tool_output);
    if (!dir.empty() && !same_folder(dir, home)) return dir;
  }
  return home / "Downloads";
}

core::Envelope downloads_in(const fs::path& dir, uint64_t days, int64_t now_secs) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return core::envelope::avail(core::envelope::Status::Unsupported, "No Downloads folder", nullptr);
  core::util::WalkOptions opt;
  // stat above follows links, so a Downloads folder that is itself a link is accepted; the walk
  // has to follow it too or it would find no files.
  opt.follow_start_link = true;
  // Folders inside it on another disk are included.
  opt.same_filesystem = false;
  json rows = json::array();
  uint64_t total = 0, old_total = 0;
  const double min_days = static_cast<double>(days);
  core::util::walk(dir.native(), opt, [&](const core::util::WalkEntry& e) {
    using core::util::WalkControl;
    if (e.is_error()) return WalkControl::Continue;
    // A folder at depth 3 is not entered, because its files would be at depth 4.
    if (e.type == core::util::WalkType::Directory)
      return e.depth >= 3 ? WalkControl::SkipChildren : WalkControl::Continue;
    if (!e.st || e.type != core::util::WalkType::Regular) return WalkControl::Continue;
    json row = file_row(e.path, *e.st);
    // Computed in floating point, so a file dated after now gets a negative age rather than a
    // wrapped one. With now 1000000 and a file time of 136000 the age is 864000 / 86400 = 10 days.
    double age = (static_cast<double>(now_secs) - static_cast<double>(row_time(e.st->mtime))) / 86400.0;
    // Uses the exact age, not the rounded one shown: a file of 9.6 days is listed as 10 but is not
    // old when `days` is 10.
    bool old = min_days <= age;
    std::optional<std::string> ext;
    if (row["ext"].is_string()) ext = row["ext"].get<std::string>();
    row["age_days"] = std::isfinite(age) ? json(std::round(age)) : json(nullptr);
    row["kind"] = download_kind(ext);
    row["old"] = old;
    total += e.st->size;
    if (old) old_total += e.st->size;
    rows.push_back(std::move(row));
    return WalkControl::Continue;
  });
  core::util::sort_by_size_desc(rows);
  return core::envelope::ok(json{{"dir", core::util::repair_utf8(dir.native())},
                                 {"files", std::move(rows)},
                                 {"total", total},
                                 {"old_total", old_total},
                                 {"days", days}});
}

core::Envelope downloads(const core::Host& host, uint64_t days) {
  std::optional<std::string> out;
  // A missing tool, a timeout or a non-zero exit leaves `out` empty, which downloads_dir_from
  // answers with home/Downloads.
  if (auto r = host.run("xdg-user-dir", {"DOWNLOAD"}, std::chrono::seconds(30)); r && r->code == 0) out = r->out;
  return downloads_in(downloads_dir_from(out, host.home_dir()), days, host.wall_ms() / 1000);
}

// Compares whole names with case: "mozilla" is "Browser", while "Mozilla" falls through to
// "Application".
std::string_view cache_category(std::string_view name) {
  for (const auto& c : kCategories)
    for (auto n : c.names)
      if (n == name) return c.category;
  return "Application";
}

// `path` is what gets measured and `shown` only what is printed, so a cache read under another
// root still appears under its usual path.
void push_cache(json& rows, std::string_view name, const fs::path& path, std::string_view category,
                std::string_view safety, const fs::path& shown) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  rows.push_back(json{{"name", std::string(name)},
                      {"path", core::util::repair_utf8((shown.empty() ? path : shown).native())},
                      {"size", modules::dir_size_fast(path)},
                      {"category", std::string(category)},
                      {"safety", std::string(safety)}});
}

// For rows of 300 "Developer", 500 "Application data" and 200 "Logs" the total is 500. Rows
// without an unsigned "size" add nothing.
uint64_t caches_total(const json& rows) {
  uint64_t total = 0;
  for (const auto& r : rows) {
    if (!r.is_object()) continue;
    auto c = r.find("category");
    if (c != r.end() && c->is_string() && c->get<std::string>() == "Application data") continue;
    auto s = r.find("size");
    if (s != r.end() && s->is_number_unsigned()) total += s->get<uint64_t>();
  }
  return total;
}

core::Envelope caches_in(const core::Host& host, const fs::path& home) {
  json rows = json::array();
  fs::path cache = home / ".cache";
  // Without a ~/.cache this part is skipped and the fixed caches are still listed.
  if (DIR* d = ::opendir(cache.c_str())) {
    while (struct dirent* de = ::readdir(d)) {
      std::string_view n = de->d_name;
      if (n == "." || n == "..") continue;
      std::string name = core::util::repair_utf8(n);
      // The path is built from the raw bytes of the entry, since the repaired name may no longer
      // match the one on disk.
      push_cache(rows, name, cache / std::string(n), cache_category(n), kCacheSafety);
    }
    ::closedir(d);
  }
  for (const auto& f : kFixed) {
    if (f.path[0] == '/') push_cache(rows, f.name, host.path(f.path), f.category, f.safety, f.path);
    else push_cache(rows, f.name, home / f.path, f.category, f.safety);
  }
  core::util::sort_by_size_desc(rows);
  // Has to be computed before `rows` is moved into the reply.
  uint64_t total = caches_total(rows);
  return core::envelope::ok(json{{"caches", std::move(rows)}, {"total", total}});
}

core::Envelope caches(const core::Host& host) { return caches_in(host, host.home_dir()); }

}  // namespace storage
