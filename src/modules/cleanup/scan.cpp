/*
 * Measures what the cleanup categories would remove and turns the result into replies and advice;
 * it also checks and saves the exclusion list. scan hands the host's folders to scan_at, which
 * walks the categories on one thread each while four package and journal asks run beside them,
 * then gathers everything in one reply. recommendations runs such a scan and derives its texts
 * from the reply, and items lists a single category. During a scan the threads share one exclusion
 * list, and each writes to the row of its own category, so the reply keeps the order of
 * categories().
 */
#include "modules/cleanup/scan.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "modules/software/apt_sim.hpp"
#include "core/exec.hpp"
#include "core/ports.hpp"
#include "core/store.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "modules/storage/usage.hpp"
#include "modules/updates/holds.hpp"
#include "modules/updates/kernels.hpp"

namespace cleanup {
using core::json;
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

// Null stands for "not known", which a reader can tell from an empty list. Each key is checked
// before it is read because operator[] on a const json has undefined behaviour for a missing key.
json member_of(const core::Envelope& e, const char* key) {
  const json& v = e.value;
  if (!v.is_object() || !v.contains("data") || !v["data"].is_object()) return json();
  const json& d = v["data"];
  return d.contains(key) ? d[key] : json();
}

json item_row(const CleanupItem& i) {
  return json{{"path", core::util::repair_utf8(std::string_view(i.path))}, {"size", i.size}};
}

}  // namespace

// totals holds bytes first, then the number of items; both have the same type, so a swap would
// compile unnoticed.
json category_row(const CleanupCategory& c, std::pair<uint64_t, uint64_t> totals) {
  return json{{"id", c.id},       {"name", c.title},        {"description", c.description}, {"risk", c.risk},
              {"system", c.system}, {"bytes", totals.first}, {"items", totals.second}};
}

json large_logs(const std::filesystem::path& log_root) {
  json out = json::array();
  core::util::WalkOptions opt;
  opt.follow_start_link = true;
  core::util::walk(log_root.string(), opt, [&](const core::util::WalkEntry& e) {
    // A folder at depth 3 is not entered, so files are considered down to depth 3.
    if (e.depth >= 3 && e.type == core::util::WalkType::Directory) return core::util::WalkControl::SkipChildren;
    // The error and st tests must come before the size is read. The limit is strict: a log of
    // exactly 100000000 bytes is left out.
    if (e.is_error() || !e.st || e.type != core::util::WalkType::Regular || e.st->size <= 100'000'000)
      return core::util::WalkControl::Continue;
    out.push_back(json{{"path", core::util::repair_utf8(e.path)}, {"size", e.st->size}});
    return core::util::WalkControl::Continue;
  });
  return out;
}

namespace {
// The window's "cleanup_scan_progress" event; nothing without a window.
void tell_progress(const json& payload) {
  if (const auto* e = core::ports::event_emitter()) (*e)("cleanup_scan_progress", payload);
}
}  // namespace

namespace {
// The asking user's folders, and the system's under the host's root, aged by
// its clock, with its tools.
Roots roots_of(const core::Host& host) {
  // Fields not set below keep the value current() gave them, so a new field of Roots that depends
  // on the host has to be added here.
  Roots roots = Roots::current();
  roots.home = host.home_dir();
  roots.base = host.root;
  roots.wall_ms = host.wall_ms;
  roots.run = host.runner;
  return roots;
}
}  // namespace

core::Envelope scan(const core::Host& host) { return scan_at(host, roots_of(host)); }

core::Envelope scan_at(const core::Host& host, Roots roots) {
  // One read of the exclusions for the whole scan: every category and the
  // reply see the same list, and the file is not opened at every folder.
  roots.exclusions = std::make_shared<const ExclusionState>(load_exclusions());
  // roots is this function's own copy and holds the shared list, so the reference stays valid to
  // the end and the caller's Roots is unchanged.
  const ExclusionState& ex = *roots.exclusions;
  auto cats = categories();
  // The package and journal asks run beside the walks: they wait on apt
  // and journalctl, the walks on the disk.
  auto orphaned = std::async(std::launch::async,
                             [&host] { return json(actions::plan::apt_preview(host, {"autoremove"}).removed); });
  // The tasks use host by reference. A future from std::async waits in its destructor, so no task
  // outlives this call, even when an exception leaves it early.
  auto kernels =
      std::async(std::launch::async, [&host] { return member_of(updates::kernels(host), "removable_by_autoremove"); });
  auto healthy = std::async(std::launch::async, [&host] { return member_of(updates::broken(host), "healthy"); });
  auto journal = std::async(std::launch::async, [&host] {
    auto usage = host.run("journalctl", {"--disk-usage"}, kToolTimeout);
    // When journalctl fails the usage is null and the rest of the scan stands.
    return usage && usage->code == 0 ? json(core::util::repair_utf8(core::util::trim(usage->out))) : json();
  });
  // Sized before the threads start: each one fills its own element and the vector never moves.
  std::vector<json> rows(cats.size());
  {
    // Each category is on screen as soon as it is measured, not when the
    // slowest one is.
    std::mutex told;
    size_t done = 0;
    // Declared after the mutex and the counter, so it is destroyed before them. The jthreads join
    // at the closing brace, after which rows is complete and can be read without the lock.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < cats.size(); ++i)
      threads.emplace_back([&, i] {
        // The walk runs outside the lock, so the categories are measured in parallel and only the
        // reporting takes turns.
        json row = category_row(cats[i], category_totals(cats[i].id, roots));
        std::lock_guard lock(told);
        // This has to be a copy, since the next statement moves row into the event.
        rows[i] = row;
        // The count is raised and the event sent under the same lock, so events go out one at a
        // time with done rising by one.
        tell_progress(json{{"category", std::move(row)}, {"done", ++done}, {"total", cats.size()}});
      });
  }
  // All categories are counted by now, but the search for large logs is still to come and the asks
  // may still be running.
  tell_progress(json{{"stage", "Package and journal facts"}, {"done", cats.size()}, {"total", cats.size()}});
  uint64_t total = 0;
  for (const auto& r : rows) total += r["bytes"].get<uint64_t>();
  json data = json::object();
  data["categories"] = rows;
  data["total"] = total;
  data["large_logs"] = large_logs(roots.base / "var/log");
  // Each get() waits for its task and passes on an exception thrown there.
  data["orphaned_packages"] = orphaned.get();
  data["removable_kernels"] = kernels.get();
  data["package_db_healthy"] = healthy.get();
  data["duplicates"] = "Use Storage → Duplicates to review duplicate files (never removed automatically).";
  data["exclusions"] = ex.paths;
  data["journal_usage"] = journal.get();
  // With an unreadable list the walking categories list nothing, so the totals are too low to be
  // reported as a full result.
  if (!ex.readable)
    return modules::avail(modules::Status::Partial, "Cleanup exclusions cannot be read; save them again in Settings",
                          std::move(data));
  return modules::ok(std::move(data));
}

core::Envelope items(const core::Host& host, const std::string& category) {
  if (!find_category(category)) return modules::avail(modules::Status::Unsupported, "Unknown category", json());
  const std::vector<CleanupItem> all = scan_category(category, roots_of(host));
  // Only the largest 1000 are shown: order their positions, not the items,
  // ties kept in walk order.
  std::vector<uint32_t> order(all.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Keeps the middle iterator within the vector when there are fewer than 1000 items, or none.
  const size_t shown = std::min<size_t>(all.size(), 1000);
  // partial_sort is not stable, so equal sizes are decided by position: sizes 5, 9, 5 give the
  // order 1, 0, 2.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [&](uint32_t a, uint32_t b) { return all[a].size != all[b].size ? all[a].size > all[b].size : a < b; });
  json rows = json::array();
  for (size_t i = 0; i < shown; ++i) rows.push_back(item_row(all[order[i]]));
  // count covers everything scanned, not just the rows sent; exactly 1000 items are not truncated.
  return modules::ok(json{{"category", category},
                          {"count", all.size()},
                          {"items", std::move(rows)},
                          {"truncated", all.size() > 1000}});
}

core::Envelope exclusions() { return modules::ok(load_exclusions().paths); }

core::AppResult<void> check_exclusions(std::span<const std::string> paths) {
  for (const auto& p : paths)
    if (auto r = core::util::validate_path(p); !r) return std::move(r).error();
  return {};
}

core::AppResult<json> set_exclusions(const json& args) {
  if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array())
    return core::AppError::invalid("paths");
  std::vector<std::string> kept;
  // Entries that are not text are dropped without an error; the reply returns the list as it was
  // saved.
  for (const auto& v : args["paths"])
    if (v.is_string()) kept.push_back(v.get<std::string>());
  // All paths are checked before anything is written, so one bad path leaves the stored list
  // unchanged. An empty array passes and clears it.
  if (auto r = check_exclusions(kept); !r) return r.error();
  if (auto r = core::store::save_json(exclusions_path(), kept); !r) return std::move(r).error();
  return json(kept);
}

json recommendations_of(const json& data, const std::vector<std::pair<std::string, double>>& low) {
  json out = json::array();
  if (data.is_object() && data.contains("categories") && data["categories"].is_array())
    for (const auto& row : data["categories"]) {
      // The test needs json's unsigned type, which category_row's uint64_t totals produce; a byte
      // count stored as signed would be skipped.
      if (!row.is_object() || !row.contains("bytes") || !row["bytes"].is_number_unsigned()) continue;
      const uint64_t bytes = row["bytes"].get<uint64_t>();
      if (bytes <= 200'000'000) continue;
      out.push_back(json{{"text", fmt::format("{}: {} reclaimable", row.value("name", ""), modules::fmt_bytes(bytes))},
                         {"category", row.value("id", json())},
                         {"risk", row.value("risk", json())}});
    }
  if (data.is_object() && data.contains("orphaned_packages") && data["orphaned_packages"].is_array() &&
      !data["orphaned_packages"].empty())
    out.push_back(json{{"text", fmt::format("{} unused dependencies can be removed (APT autoremove)",
                                            data["orphaned_packages"].size())},
                       {"category", "autoremove"},
                       {"risk", "low"}});
  // No size limit is needed here because large_logs has already applied one; a row without a
  // usable size is still reported, as 0 bytes.
  if (data.is_object() && data.contains("large_logs") && data["large_logs"].is_array())
    for (const auto& row : data["large_logs"]) {
      if (!row.is_object()) continue;
      const uint64_t size = row.contains("size") && row["size"].is_number_unsigned() ? row["size"].get<uint64_t>() : 0;
      out.push_back(json{{"text", fmt::format("Large log {} ({}) — investigate what writes so much before deleting",
                                              row.value("path", ""), modules::fmt_bytes(size))},
                         {"risk", "info"}});
    }
  // These rows have no category, since no cleanup answers them. A share of 4.37 is shown as "4.4%
  // free".
  for (const auto& [mount, pct] : low)
    out.push_back(json{{"text", fmt::format("{} has only {:.1f}% free", mount, pct)}, {"risk", "warning"}});
  return out;
}

core::Envelope recommendations(const core::Host& host) {
  // This is a complete scan, with its walks, tool runs and progress events, not a look at an
  // earlier result.
  const json scanned = scan(host).value;
  const json data = scanned.contains("data") ? scanned["data"] : json();
  json total = data.is_object() && data.contains("total") ? data["total"] : json();
  return modules::ok(json{{"recommendations", recommendations_of(data, storage::low_space_mounts(host, 15))},
                          {"estimated_total", std::move(total)}});
}

json fragmentation_row(const json& row) {
  std::string fstype;
  // A missing or non-text type leaves fstype empty, which matches no case below and keeps the
  // general text.
  if (row.is_object() && row.contains("fstype") && row["fstype"].is_string()) fstype = row["fstype"];
  std::string_view text = "No fragmentation assessment available for this filesystem.";
  // fuseblk is in the FAT and NTFS group because FUSE drivers such as ntfs-3g mount block devices
  // under that type.
  if (fstype == "ext4")
    text = "ext4 allocates extents to minimise fragmentation. Defragmentation is rarely needed; e4defrag can report a "
           "score (requires admin).";
  else if (fstype == "btrfs")
    text = "Btrfs (CoW) can fragment large frequently-rewritten files; 'btrfs filesystem defragment' exists but breaks "
           "reflinks/snapshot sharing.";
  else if (fstype == "vfat" || fstype == "ntfs" || fstype == "exfat" || fstype == "fuseblk")
    text = "FAT/exFAT/NTFS can fragment; on rotational USB drives copying files off and back is the safe method.";
  json mount = row.is_object() && row.contains("mount") ? row["mount"] : json();
  // rotational is always null, as nothing here asks what kind of disk it is.
  return json{{"mount", std::move(mount)}, {"fstype", fstype}, {"rotational", json()}, {"assessment", text}};
}

json fragmentation_rows(const json& usage_data) {
  json out = json::array();
  // Usage without data arrives as null and gives an empty list.
  if (usage_data.is_array())
    for (const auto& row : usage_data) out.push_back(fragmentation_row(row));
  return out;
}

core::Envelope fragmentation(const core::Host& host) {
  const json usage = storage::usage(host).value;
  return modules::ok(fragmentation_rows(usage.contains("data") ? usage["data"] : json()));
}

}  // namespace cleanup
