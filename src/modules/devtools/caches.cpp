/*
 * Measures the cache folders listed in CACHE_DIRS in parallel and folds the results into one
 * reply. spawn_cache_scans starts one scan_at per table row; caches joins the handles in table
 * order, adds up the sizes and passes rows and failures on to joined_reply. A row whose scan threw
 * is rebuilt from the table alone, so the reply still has one row per table entry.
 */
#include "modules/devtools/caches.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/parallel.hpp"
#include "modules/mod.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr std::string_view kNote =
    "Clean these via Cleanup → 'Developer package caches' (pip, npm, yarn, go-build) — they are re-downloaded "
    "when needed.";

// The real folder and the path shown for it (the absolute one as the table
// has it).
std::pair<fs::path, std::string> cache_folder(const CacheSpec& spec, const fs::path& home, const core::Host& host) {
  fs::path p = table_folder(spec.folder, home, host);
  return {p, spec.folder.starts_with('/') ? std::string(spec.folder) : core::util::repair_utf8(p.native())};
}

json scan_at(const CacheSpec& spec, const fs::path& home, const core::Host& host) {
  auto [folder, shown] = cache_folder(spec, home, host);
  struct stat st {};
  // stat follows symbolic links, so a cache moved elsewhere and linked back counts as present. A
  // failed stat gives exists false and size 0, and the folder is not walked.
  const bool exists = ::stat(folder.c_str(), &st) == 0;
  return {{"name", spec.name},
          {"path", std::move(shown)},
          {"exists", exists},
          {"size", exists ? modules::dir_size_fast(folder) : uint64_t{0}},
          {"clean_hint", spec.clean_hint}};
}

}  // namespace

std::vector<std::future<json>> spawn_cache_scans(const core::Host& host) {
  // The home path and the host are captured by value because the threads may still run after this
  // function has returned.
  return spawn_each(CACHE_DIRS.size(),
                    [home = host.home_dir(), host](size_t i) { return scan_at(CACHE_DIRS[i], home, host); });
}

core::Envelope caches(const core::Host& host) {
  auto scans = spawn_cache_scans(host);
  const fs::path home = host.home_dir();
  Joined caches = join_rows(scans, [&](size_t i) {
    // Nothing could be learnt of it: neither whether it is there nor its size.
    return json{{"name", CACHE_DIRS[i].name},
                {"path", cache_folder(CACHE_DIRS[i], home, host).second},
                {"exists", nullptr},
                {"size", 0},
                {"clean_hint", CACHE_DIRS[i].clean_hint}};
  });
  uint64_t total = 0;
  // Failed rows carry size 0, so they add nothing but still convert to a number: 10, failed, 5
  // gives 15.
  for (const auto& row : caches.rows) total += row["size"].get<uint64_t>();
  json data = {{"caches", caches.rows}, {"total", total}, {"note", kNote}};
  return joined_reply(caches, "measure", std::move(data));
}

}  // namespace devtools
