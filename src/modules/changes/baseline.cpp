/*
 * Tracks how an inventory, a map from item to value, changes between checks. compare_with_baseline
 * saves the first inventory as the baseline; later calls load it, run diff, log a difference and
 * save the current inventory in its place. A change is therefore reported against the previous
 * successful check, not against the very first one. is_unchanged and summarize read the object
 * that diff builds, and items_of turns a saved record back into an inventory.
 */
#include "modules/changes/baseline.hpp"

#include <sys/stat.h>

#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/plural.hpp"
#include "core/util/time.hpp"

namespace changes {

namespace fs = std::filesystem;
using core::json;

namespace {

// A function-local static is set up on first use, once even with several threads. One mutex serves
// all kinds.
std::mutex& tracking_mutex() {
  static std::mutex m;
  return m;
}

json as_object(const Inventory& inv) {
  json o = json::object();
  for (const auto& [k, v] : inv) o[k] = v;
  return o;
}

}  // namespace

// From {a:1, b:2} to {b:3, c:4} this gives c as added, b as changed from 2 to 3, and a as removed.
// The first loop finds the added and changed items; removed ones are missing from `current` and
// need the second.
json diff(const Inventory& baseline, const Inventory& current) {
  json added = json::array(), removed = json::array(), changed = json::array();
  for (const auto& [k, v] : current) {
    auto it = baseline.find(k);
    if (it == baseline.end())
      added.push_back({{"item", k}, {"value", v}});
    else if (it->second != v)
      changed.push_back({{"from", it->second}, {"item", k}, {"to", v}});
  }
  for (const auto& [k, v] : baseline)
    if (!current.count(k)) removed.push_back({{"item", k}, {"value", v}});
  return {{"added", std::move(added)}, {"changed", std::move(changed)}, {"removed", std::move(removed)}};
}

// Anything but an object, or one without filled lists, counts as unchanged.
bool is_unchanged(const json& d) {
  if (!d.is_object()) return true;
  for (const char* key : {"added", "removed", "changed"}) {
    auto it = d.find(key);
    if (it != d.end() && it->is_array() && !it->empty()) return false;
  }
  return true;
}

// Names at most three items from each list: five added and one removed give three "added: ..."
// parts and one "removed: ...", joined by "; ".
std::string summarize(const json& d) {
  std::string out;
  for (const char* key : {"added", "removed", "changed"}) {
    auto it = d.is_object() ? d.find(key) : d.end();
    if (it == d.end() || !it->is_array()) continue;
    size_t taken = 0;
    for (const json& e : *it) {
      if (taken++ == 3) break;
      auto item = e.is_object() ? e.find("item") : e.end();
      std::string name = item != e.end() && item->is_string() ? item->get<std::string>() : std::string();
      if (!out.empty()) out += "; ";
      out += fmt::format("{}: {}", key, name);
    }
  }
  return out;
}

// A record that does not fit gives an empty inventory, against which diff reports all current
// items as added.
Inventory items_of(const json& baseline) {
  Inventory out;
  if (!baseline.is_object()) return out;
  auto it = baseline.find("items");
  if (it == baseline.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items()) {
    // One value of another type makes the whole record untrustworthy.
    if (!v.is_string()) return {};
    out[k] = v.get<std::string>();
  }
  return out;
}

fs::path baseline_path(std::string_view kind) { return core::util::data_dir() / fmt::format("{}-inventory.json", kind); }

core::store::JsonlStore change_log(std::string_view kind) {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), fmt::format("{}-changes", kind), 1'000'000, 3);
}

// Takes the process mutex before the path lock and holds both to the end, so threads and processes
// go through load, compare and save one at a time.
core::AppResult<json> compare_with_baseline(std::string_view kind, const Inventory& current, int64_t now_ms) {
  std::lock_guard process_guard(tracking_mutex());
  const fs::path path = baseline_path(kind);
  const std::string now = core::util::iso_from_epoch(now_ms / 1000);
  // The store's path lock spans load to save, so the agent's watch and a
  // check in the window never both compare against the same old baseline.
  core::store::PathLock lock(path);
  if (!lock) return lock.error();
  const size_t n = current.size();

  struct stat st{};
  // lstat looks at the name itself, so a dangling link counts as an existing baseline and not as a
  // first check.
  if (::lstat(path.c_str(), &st) != 0) {
    auto saved = core::store::save_json(path, json{{"items", as_object(current)}, {"ts", now}});
    // Returning here keeps the log from announcing a baseline that was not saved.
    if (!saved) return std::move(saved).error();
    (void)change_log(kind).append(
        json{{"kind", "baseline"}, {"summary", fmt::format("Baseline recorded ({} items)", n)}, {"ts", now}});
    return json{{"baseline", true}, {"items", n}};
  }

  const json loaded = core::store::load_json<json>(path);
  json d = diff(items_of(loaded), current);
  const bool changed = !is_unchanged(d);
  if (!changed) {
    // "ts" stays the time the baseline last changed, while "checked" moves with each quiet check;
    // writing `now` to both would lose the first.
    json ts = nullptr;
    if (loaded.is_object())
      if (auto it = loaded.find("ts"); it != loaded.end()) ts = *it;
    auto saved = core::store::save_json(path, json{{"checked", now}, {"items", as_object(current)}, {"ts", ts}});
    if (!saved) return std::move(saved).error();
  } else {
    // The change is logged before the new baseline is saved. If the save fails, the old baseline
    // remains and the next call finds the same difference again.
    const size_t total = d["added"].size() + d["removed"].size() + d["changed"].size();
    (void)change_log(kind).append(
        json{{"diff", d}, {"kind", "change"}, {"summary", core::util::count_of(total, "change")}, {"ts", now}});
    auto saved = core::store::save_json(path, json{{"items", as_object(current)}, {"ts", now}});
    if (!saved) return std::move(saved).error();
  }
  return json{{"baseline", false}, {"changed", changed}, {"diff", std::move(d)}};
}

}  // namespace changes
