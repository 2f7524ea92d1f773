/*
 * Answers the queries that go through whole folder trees: a filtered search, a tally of file types
 * and a comparison of two folders. The walks share one set of options and are bounded by the
 * limits below. What a walk cannot read is collected and turns the reply into Partial with a
 * reason, while the data gathered so far is still returned. The comparison first builds a sorted
 * index of each side, both at once, and then merges the two in a single pass; indexes that already
 * exist go through the same merge.
 */
#include "modules/files/tree.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/collections.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "core/util/walk_skips.hpp"
#include "modules/files/entry.hpp"
#include "modules/mod.hpp"
#include "modules/processes/table.hpp"

namespace files {
using nlohmann::json;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkType;

namespace {

constexpr size_t kSearchMax = 2000;
// The search reads the clock once per this many scanned entries, so the 30 second budget is
// checked without a clock call for each entry.
constexpr uint64_t kClockEvery = 2048;
constexpr auto kSearchBudget = std::chrono::seconds(30);
constexpr uint64_t kTypesMax = 1000000;
constexpr uint64_t kIndexMax = 300000;
constexpr size_t kListMax = 2000;

// "/a/b" gives "b", a text without a slash is returned whole, and one ending in a slash gives the
// empty text, so callers must not take front() unchecked.
std::string_view base_name(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// stat follows links, so a link to a folder passes; a path that cannot be read counts as no
// folder.
bool is_dir_following(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks of the browser: the start link followed, every file system, never
// into /proc, /sys, /dev or /run.
core::util::WalkOptions browser_walk(bool metadata) {
  core::util::WalkOptions opt;
  opt.follow_start_link = true;
  opt.same_filesystem = false;
  opt.prune_virtual = true;
  opt.metadata = metadata;
  return opt;
}

// The query's row has already refused a filter that is no whole number.
std::optional<uint64_t> number(const json& args, const char* key) {
  auto n = modules::optional_unsigned(args, key);
  return n ? *n : std::nullopt;
}

// A value of another JSON type is treated like a missing one.
std::string text_arg(const json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Bytes are repaired before lower-casing, in the same order as for the search pattern, so both
// sides of the comparison have the same form.
std::string lower_name(std::string_view name) { return core::util::lower_utf8(core::util::repair_utf8(name)); }

}  // namespace

// Tests run from cheap to costly: name, type and extension need only what the walk delivers, and
// lstat is called just for the entries that pass them. Each test that fails ends the work on that
// entry.
core::Envelope search(const core::Host& host, std::string_view path, const json& raw) {
  auto valid = core::util::validate_path(path);
  if (!valid) return modules::avail(modules::Status::Unsupported, valid.error().message, nullptr);
  const std::string root(path);
  if (!is_dir_following(root)) return modules::avail(modules::Status::Unsupported, "Not a directory", nullptr);
  static const json kEmpty = json::object();
  const json& args = raw.is_object() ? raw : kEmpty;
  const std::string pattern = core::util::lower_utf8(core::util::repair_utf8(text_arg(args, "name", "")));
  std::vector<std::string> exts;
  const std::string ext_text = text_arg(args, "ext", "");
  // Each part is trimmed, stripped of leading dots and given exactly one back: ".JPG, png" becomes
  // ".jpg" and ".png". The missing last comma is taken to be at the end of the text, which then
  // moves from past the size and ends the loop. Empty parts add nothing, so an empty text leaves
  // the filter off.
  for (size_t from = 0; from <= ext_text.size();) {
    size_t comma = ext_text.find(',', from);
    if (comma == std::string::npos) comma = ext_text.size();
    std::string_view t = core::util::trim_view(std::string_view(ext_text).substr(from, comma - from));
    from = comma + 1;
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    if (!t.empty()) exts.push_back("." + core::util::lower_utf8(core::util::repair_utf8(t)));
  }
  const std::string type = text_arg(args, "type", "any");
  const auto min_size = number(args, "min_size"), max_size = number(args, "max_size");
  const int64_t now = host.wall_ms() / 1000;
  auto cutoff = [&](const char* key) -> std::optional<int64_t> {
    auto d = number(args, key);
    if (!d) return std::nullopt;
    // The cap keeps the arithmetic in range: 2^40 days times 86400 is about 9.5e16 seconds, well
    // inside int64_t, while an uncapped value could overflow. For 7 days the result is now minus
    // 604800.
    return now - static_cast<int64_t>(std::min<uint64_t>(*d, uint64_t{1} << 40) * 86400);
  };
  // The first is the oldest time allowed, the second the newest; given together they select a span
  // of time, both ends included.
  const auto within = cutoff("modified_within_days"), before = cutoff("modified_before_days");
  auto hidden_it = args.find("hidden");
  const bool hidden = hidden_it != args.end() && hidden_it->is_boolean() && hidden_it->get<bool>();
  // Read once before the walk and passed to file_entry for each row.
  const NameMap names = processes::uid_names(host);

  const auto started = std::chrono::steady_clock::now();
  auto over_budget = [&] { return std::chrono::steady_clock::now() - started > kSearchBudget; };
  json results = json::array();
  uint64_t scanned = 0;
  core::util::WalkSkips skips;
  // Entries that match but cannot be looked at by their path (longer than
  // the system's limit): they are found, so the result is not whole.
  uint64_t unnamed = 0;
  // The walk is asked for no metadata, since most of the filters do without it; matches get their
  // own lstat below.
  core::util::walk(root, browser_walk(false), [&](const WalkEntry& e) {
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    const std::string_view name = base_name(e.path);
    // SkipChildren keeps everything below a hidden folder out as well, not just the folder itself.
    // The start folder is exempt, so a search that begins inside a hidden folder still works.
    // Entries dropped here are not counted as scanned.
    if (e.depth > 0 && !hidden && !name.empty() && name.front() == '.') return WalkControl::SkipChildren;
    ++scanned;
    if (scanned % kClockEvery == 0 && over_budget()) return WalkControl::Stop;
    std::string low;
    if (!pattern.empty() || !exts.empty()) low = lower_name(name);
    if (!pattern.empty() && low.find(pattern) == std::string::npos) return WalkControl::Continue;
    const bool is_dir = e.type == WalkType::Directory;
    // "file" means anything that is not a folder, so links and special files pass too. Any text
    // other than "dir" and "file" filters nothing.
    if ((type == "dir" && !is_dir) || (type == "file" && is_dir)) return WalkControl::Continue;
    if (!exts.empty()) {
      bool hit = false;
      // The stored extensions carry their dot, so "gz" matches "a.tar.gz" but not "logz", and
      // "tar.gz" can be asked for as well.
      for (const auto& x : exts) hit = hit || low.ends_with(x);
      if (!hit) return WalkControl::Continue;
    }
    // The start folder counts as scanned but is never a result of its own search.
    if (e.depth == 0) return WalkControl::Continue;
    struct stat st;
    const std::string p(e.path);
    // lstat describes a link itself, not its target, so the size and time tested below are the
    // link's own.
    if (::lstat(p.c_str(), &st) != 0) {
      ++unnamed;
      return WalkControl::Continue;
    }
    // Size limits apply to non-folders only; a folder passes whatever its size. Both limits are
    // inclusive.
    if (!is_dir && ((min_size && static_cast<uint64_t>(st.st_size) < *min_size) ||
                    (max_size && static_cast<uint64_t>(st.st_size) > *max_size)))
      return WalkControl::Continue;
    // Times before 1970 are taken as 0.
    const int64_t mtime = st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec;
    if ((within && mtime < *within) || (before && mtime > *before)) return WalkControl::Continue;
    if (auto row = file_entry(p, names)) results.push_back(std::move(*row));
    else ++unnamed;
    return results.size() >= kSearchMax ? WalkControl::Stop : WalkControl::Continue;
  });
  // This must be worked out before results is moved from in the next statement. Reaching 2000 rows
  // counts as truncated even if no further match exists, because the walk stopped without looking.
  // Unreadable folders do not set the flag; they show in the Partial status and its reason.
  const bool truncated = results.size() >= kSearchMax || over_budget() || unnamed > 0;
  json data{{"results", std::move(results)}, {"scanned", scanned}, {"truncated", truncated}};
  std::string why;
  if (unnamed > 0)
    why = fmt::format("{} match(es) left out: their paths are longer than the system allows ({} bytes)", unnamed,
                      PATH_MAX);
  if (!skips.empty()) why += (why.empty() ? "" : "; ") + skips.reason();
  if (!why.empty()) return modules::avail(modules::Status::Partial, why, std::move(data));
  return modules::ok(std::move(data));
}

// Expects an extension in lower case without its dot, as extension() delivers it. The returned
// view points at a string literal, so it can be kept as a map key.
std::string_view type_category(std::string_view ext) {
  struct Group {
    std::string_view category;
    std::initializer_list<std::string_view> exts;
  };
  static const Group kTable[] = {
      {"Images", {"arw", "avif", "bmp", "cr2", "cr3", "dng", "gif", "heic", "heif", "ico", "jpeg", "jpg", "kra",
                  "nef", "png", "psd", "raw", "svg", "tif", "tiff", "webp", "xcf"}},
      {"Video", {"3gp", "avi", "flv", "m4v", "mkv", "mov", "mp4", "mpeg", "mpg", "ts_video", "webm", "wmv"}},
      {"Audio", {"aac", "aiff", "flac", "m4a", "mid", "mp3", "ogg", "opus", "wav", "wma"}},
      {"Documents", {"csv", "doc", "docx", "epub", "md", "mobi", "odp", "ods", "odt", "pdf", "ppt", "pptx", "rtf",
                     "tex", "txt", "xls", "xlsx"}},
      {"Archives & disk images", {"7z", "bz2", "gz", "img", "iso", "lz4", "qcow2", "rar", "tar", "tgz", "vdi", "vhd",
                                  "vhdx", "vmdk", "xz", "zip", "zst"}},
      {"Installers & executables", {"apk", "appimage", "deb", "dmg", "exe", "flatpak", "msi", "rpm", "run", "snap"}},
      {"Source code", {"c", "cc", "cjs", "cpp", "cs", "css", "d", "dart", "go", "h", "hpp", "html", "ipynb", "java",
                       "js", "json", "jsx", "kt", "lock", "lua", "map", "mjs", "php", "py", "rb", "rs", "scss", "sh",
                       "sql", "svelte", "swift", "toml", "ts", "tsx", "vue", "xml", "yaml", "yml"}},
      {"Build output & libraries", {"a", "bin", "class", "dll", "dylib", "fingerprint", "idx", "jar", "lib", "node",
                                    "o", "obj", "pack", "pdb", "pyc", "pyd", "pyo", "rlib", "rmeta", "so",
                                    "timestamp", "wasm", "whl"}},
      {"Databases & logs", {"db", "journal", "ldb", "log", "sqlite", "sqlite3", "wal"}},
      {"Fonts", {"otf", "ttf", "woff", "woff2"}},
  };
  if (ext.empty()) return "No extension";
  for (const auto& g : kTable)
    for (auto x : g.exts)
      if (x == ext) return g.category;
  // Reached only by extensions not in the table: "1" from "syslog.1" is all digits and counts as
  // rotated, while "x1" is Other.
  for (char c : ext)
    if (c < '0' || c > '9') return "Other";
  return "Numbered / rotated files";
}

core::Envelope type_analysis(std::string_view path) {
  const std::string root(path);
  if (!core::util::validate_path(path) || !is_dir_following(root))
    return modules::avail(modules::Status::Unsupported, "Choose a folder", nullptr);
  struct Tally {
    uint64_t count = 0, size = 0;
  };
  // Categories can be keyed by view because their names are literals; extensions come from a
  // string that lives for one entry only, so that map owns its keys.
  std::map<std::string_view, Tally> categories;
  std::map<std::string, Tally> extensions;
  uint64_t taken = 0;
  core::util::WalkSkips skips;
  core::util::walk(root, browser_walk(true), [&](const WalkEntry& e) {
    if (e.is_error()) {
      skips.add(e.path, e.error);
      return WalkControl::Continue;
    }
    if (!e.st) return WalkControl::Continue;
    // Counts entries of every kind that have metadata, folders included, so the limit bounds the
    // work done and not the number of files.
    if (++taken > kTypesMax) return WalkControl::Stop;
    if (e.type != WalkType::Regular) return WalkControl::Continue;
    // A name without a dot and a name ending in one both give the empty text here, and so share
    // the "(none)" row.
    const std::string ext = extension(base_name(e.path)).value_or("");
    auto& c = categories[type_category(ext)];
    ++c.count;
    c.size += e.st->size;
    auto& x = extensions[ext.empty() ? "(none)" : ext];
    ++x.count;
    x.size += e.st->size;
    return WalkControl::Continue;
  });
  json cat_rows = json::array(), ext_rows = json::array();
  uint64_t total = 0, files = 0;
  // Totals are summed over the categories, which are never shortened. Each counted file is in
  // exactly one of them, so the cut of the extension rows below does not affect total or files.
  for (const auto& [name, t] : categories) {
    cat_rows.push_back(json{{"category", name}, {"count", t.count}, {"size", t.size}});
    total += t.size;
    files += t.count;
  }
  for (const auto& [name, t] : extensions) ext_rows.push_back(json{{"ext", name}, {"count", t.count}, {"size", t.size}});
  core::util::sort_by_size_desc(cat_rows);
  core::util::sort_by_size_desc(ext_rows);
  // Cut after sorting, so the 60 extensions that take up the most space remain.
  if (ext_rows.size() > 60) ext_rows.erase(ext_rows.begin() + 60, ext_rows.end());
  for (auto& row : ext_rows) {
    const std::string& x = row["ext"].get_ref<const std::string&>();
    // "(none)" is turned back into the empty text, or the lookup would class it as Other.
    row["category"] = type_category(x == "(none)" ? std::string_view() : std::string_view(x));
  }
  json data{{"path", root},
            {"categories", std::move(cat_rows)},
            {"extensions", std::move(ext_rows)},
            {"total", total},
            {"files", files}};
  if (!skips.empty()) return modules::avail(modules::Status::Partial, skips.reason(), std::move(data));
  return modules::ok(std::move(data));
}

namespace {

// Holds its own copy of the path, because it is read only after the walk that reported it has
// ended.
struct Unread {
  std::string path;
  int error;
};

// One side's entries: every relative path in one buffer, the rows in byte
// order of their paths, one row per path. Two hundred thousand names cost a
// few allocations instead of one each, and no tree of nodes.
struct SortedIndex {
  struct Row {
    // An offset rather than a pointer: names may move in memory each time it grows while the index
    // is built.
    size_t at;
    uint32_t len;
    IndexEntry entry;
  };
  std::string names;
  std::vector<Row> rows;
  std::string_view name(const Row& r) const { return std::string_view(names.data() + r.at, r.len); }
};

// The listings of a side are read ahead on helper threads: its metadata
// reads, not the comparison, are what the time goes on. Two sides walk at
// once, so each takes half of the processors.
unsigned side_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // Yields 1 to 3 helpers: 16 processors give 8, clamped to 4, less one is 3. hardware_concurrency
  // may return 0 when the number is unknown, and the lower bound then gives 1.
  return std::clamp(n / 2, 2u, 4u) - 1;
}

// The index of one side; what could not be read goes to `unread`, so two
// sides can be read at once and their omissions named in order afterwards.
SortedIndex index_of(std::string_view folder, std::vector<Unread>& unread) {
  SortedIndex index;
  uint64_t taken = 0;
  const std::string root(folder);
  core::util::WalkOptions opt = browser_walk(true);
  opt.threads = side_threads();
  core::util::walk(root, opt, [&](const WalkEntry& e) {
    if (e.is_error()) {
      unread.push_back({std::string(e.path), e.error});
      return WalkControl::Continue;
    }
    // The limit is per side and also counts the start folder and entries without metadata.
    if (++taken > kIndexMax) return WalkControl::Stop;
    if (e.depth == 0 || !e.st) return WalkControl::Continue;
    // The path below the root without a leading slash: for root "/a", "/a/b/c" becomes "b/c". For
    // root "/" the cut already removes the slash, hence the test before removing one.
    std::string_view rel = e.path.substr(root.size());
    if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (rel.empty()) return WalkControl::Continue;
    const size_t at = index.names.size();
    // Names end up as JSON strings, and nlohmann::json by default throws when it writes invalid
    // UTF-8.
    if (core::util::is_valid_utf8(rel))
      index.names.append(rel);
    else
      index.names.append(core::util::repair_utf8(rel));
    // The length is measured after appending, since a repaired name can differ in length from the
    // original.
    index.rows.push_back({at, static_cast<uint32_t>(index.names.size() - at),
                          IndexEntry{e.st->size, e.st->mtime < 0 ? 0 : e.st->mtime, e.type == WalkType::Directory}});
    return WalkControl::Continue;
  });
  // Of two names repaired alike the later one counts, as an assignment in
  // walk order would have it.
  auto& rows = index.rows;
  // The sort must be stable: the pass below keeps the last row of each run of equal names, and
  // only a stable sort leaves the later walked one there.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const SortedIndex::Row& x, const SortedIndex::Row& y) { return index.name(x) < index.name(y); });
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i + 1 < rows.size() && index.name(rows[i]) == index.name(rows[i + 1])) continue;
    // Compacts in place; kept never exceeds i, so no row is overwritten before it has been read.
    rows[kept++] = rows[i];
  }
  rows.resize(kept);
  return index;
}

// Both sides as (name, facts) in byte order of the names, read in place.
struct Item {
  // Points into the key of the index it was made from, which must outlive it.
  std::string_view name;
  IndexEntry entry;
};
std::vector<Item> items_of(const FolderIndex& index) {
  std::vector<Item> out;
  out.reserve(index.size());
  for (const auto& [name, entry] : index) out.push_back({name, entry});
  return out;
}
// Gives compare_items the same size, name and entry calls as SortedSide, so one merge serves both
// kinds of index. Both hold references only and must not outlive their data.
struct ItemsSide {
  const std::vector<Item>& items;
  size_t size() const { return items.size(); }
  std::string_view name(size_t i) const { return items[i].name; }
  const IndexEntry& entry(size_t i) const { return items[i].entry; }
};
struct SortedSide {
  const SortedIndex& index;
  size_t size() const { return index.rows.size(); }
  std::string_view name(size_t i) const { return index.name(index.rows[i]); }
  const IndexEntry& entry(size_t i) const { return index.rows[i].entry; }
};

template <class A, class B>
json compare_items(const A& a, const B& b) {
  // Needs both sides sorted by bytes with no name twice; otherwise the pass would step past a
  // partner and report one path as missing on both sides.
  json only_a = json::array(), only_b = json::array(), different = json::array();
  uint64_t same_size_other_time = 0, size_a = 0, size_b = 0;
  // Both in byte order: one pass over the two side by side.
  size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    // A side that has run out counts as greater, so the rest of the other side drains. With a = x,
    // z and b = y, z, x goes to only_a, y to only_b, and the two z are compared.
    const int order = ia == a.size() ? 1 : ib == b.size() ? -1 : a.name(ia).compare(b.name(ib));
    if (order < 0) {
      // Added before the list limit is checked, so size totals cover all rows even when the list
      // stops at 2000. Folders add no size.
      if (!a.entry(ia).is_dir) size_a += a.entry(ia).size;
      if (only_a.size() < kListMax) only_a.push_back(a.name(ia));
      ++ia;
      continue;
    }
    if (order > 0) {
      if (!b.entry(ib).is_dir) size_b += b.entry(ib).size;
      if (only_b.size() < kListMax) only_b.push_back(b.name(ib));
      ++ib;
      continue;
    }
    const IndexEntry& ea = a.entry(ia);
    const IndexEntry& eb = b.entry(ib);
    if (!ea.is_dir) size_a += ea.size;
    if (!eb.is_dir) size_b += eb.size;
    if (!ea.is_dir) {
      if (ea.size != eb.size) {
        if (different.size() < kListMax)
          different.push_back(json{{"path", a.name(ia)},
                                   {"size_a", ea.size},
                                   {"size_b", eb.size},
                                   {"mtime_a", ea.mtime},
                                   {"mtime_b", eb.mtime}});
      } else if (ea.mtime != eb.mtime) {
        // Only counted, not listed: an equal size with another time does not show that the
        // contents differ.
        ++same_size_other_time;
      }
    }
    ++ia;
    ++ib;
  }
  // The counts include folders, unlike the sizes.
  return json{{"only_in_a", std::move(only_a)},
              {"only_in_b", std::move(only_b)},
              {"different_size", std::move(different)},
              {"same_size_different_mtime", same_size_other_time},
              {"count_a", a.size()},
              {"count_b", b.size()},
              {"size_a", size_a},
              {"size_b", size_b}};
}

}  // namespace

// The item vectors are named locals because the sides passed on merely refer to them.
json compare_indexes(const FolderIndex& a, const FolderIndex& b) {
  const auto items_a = items_of(a), items_b = items_of(b);
  return compare_items(ItemsSide{items_a}, ItemsSide{items_b});
}

core::Envelope compare_dirs(std::string_view a, std::string_view b) {
  if (!core::util::validate_path(a) || !core::util::validate_path(b))
    return modules::avail(modules::Status::Unsupported, "Invalid paths", nullptr);
  // A folder left out on one side would read as missing there.
  // The two sides are read at once, each on its own thread.
  std::vector<Unread> unread_a, unread_b;
  // launch::async forces a thread of its own; the default policy might put the work off until
  // get(). The lambda refers to b and unread_b, which are declared earlier and so outlive the
  // future, whose destructor waits for the thread if this function leaves early.
  auto side_b = std::async(std::launch::async, [&] { return index_of(b, unread_b); });
  const SortedIndex ia = index_of(a, unread_a);
  // get() also makes unread_b complete and readable here; it must not be touched before.
  const SortedIndex ib = side_b.get();
  core::util::WalkSkips skips;
  // Added on this thread with side a first, so the order of the reasons does not depend on which
  // walk ended sooner.
  for (const auto* unread : {&unread_a, &unread_b})
    for (const auto& u : *unread) skips.add(u.path, u.error);
  json data = compare_items(SortedSide{ia}, SortedSide{ib});
  if (!skips.empty()) return modules::avail(modules::Status::Partial, skips.reason(), std::move(data));
  return modules::ok(std::move(data));
}

}  // namespace files
