/*
 * Answers the look and check queries for both kinds and runs the periodic watch that turns
 * differences into notices. Checks and watch alike take an inventory, pass it to
 * compare_with_baseline with the host's time and read the result; view then reads back what was
 * stored. Each kind name travels with its own inventory function, and the two must stay paired, or
 * one kind would be compared with the other's baseline. The watch touches the machine only through
 * WatchInputs.
 */
#include "modules/changes/watch.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "core/store.hpp"
#include "core/util/time.hpp"
#include "modules/changes/inventory.hpp"
#include "modules/notifications/centre.hpp"

namespace changes {

using core::json;

namespace {

constexpr int64_t kWatchEveryMs = 1'800'000;

// Compares only when no baseline entry exists, so looking again does not replace one. The link
// itself is tested, so a dangling link counts as present. A failed save is ignored, and the view
// then shows what is stored.
core::Envelope first_look(const core::Host& host, std::string_view kind, Inventory (*take)(const core::Host&)) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(baseline_path(kind), ec)))
    (void)compare_with_baseline(kind, take(host), host.wall_ms());
  return view(kind);
}

core::AppResult<core::Envelope> check(const core::Host& host, std::string_view kind,
                                      Inventory (*take)(const core::Host&)) {
  auto result = compare_with_baseline(kind, take(host), host.wall_ms());
  if (!result) return std::move(result).error();
  // Read after the comparison, so the view already holds the new baseline and any difference just
  // logged.
  json data = view(kind).value["data"];
  return core::envelope::ok(json{{"result", std::move(result).value()}, {"view", std::move(data)}});
}

// A missing list, a list of another type and entries without a text "item" count as no match.
bool has_prefixed(const json& diff, const char* list, std::initializer_list<std::string_view> prefixes) {
  auto it = diff.is_object() ? diff.find(list) : diff.end();
  if (it == diff.end() || !it->is_array()) return false;
  for (const json& e : *it) {
    auto item = e.is_object() ? e.find("item") : e.end();
    if (item == e.end() || !item->is_string()) continue;
    const auto& key = item->get_ref<const std::string&>();
    for (auto p : prefixes)
      if (key.starts_with(p)) return true;
  }
  return false;
}

// A failed comparison and a first baseline, whose result has no "changed" member, both count as
// unchanged, so neither raises a notice.
bool changed(const core::AppResult<json>& r) {
  if (!r) return false;
  auto it = r.value().find("changed");
  return it != r.value().end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

core::Envelope view(std::string_view kind) {
  const json base = core::store::load_json<json>(baseline_path(kind));
  json since = nullptr, checked = nullptr;
  if (base.is_object()) {
    if (auto ts = base.find("ts"); ts != base.end()) since = *ts;
    // A baseline without its own check time was last checked when it was recorded.
    if (auto c = base.find("checked"); c != base.end())
      checked = *c;
    else
      checked = since;
  }
  json items = json::array();
  for (const auto& [k, v] : items_of(base)) items.push_back({{"item", k}, {"value", v}});
  json history = json::array();
  for (auto& entry : change_log(kind).read_recent(300)) history.push_back(std::move(entry));
  return core::envelope::ok(
      json{{"checked", std::move(checked)}, {"history", std::move(history)}, {"items", std::move(items)}, {"since", std::move(since)}});
}

// hardware_inventory is overloaded; the parameter type of first_look selects the version that
// takes only a host.
core::Envelope hardware(const core::Host& host) { return first_look(host, "hardware", &hardware_inventory); }
core::Envelope permissions(const core::Host& host) { return first_look(host, "permission", &permission_inventory); }
core::AppResult<core::Envelope> hardware_check(const core::Host& host) {
  return check(host, "hardware", &hardware_inventory);
}
core::AppResult<core::Envelope> permissions_check(const core::Host& host) {
  return check(host, "permission", &permission_inventory);
}

// Prefixes are matched against the item keys of permission_inventory, so renaming a key there
// changes the severity here. A changed "Group docker", for example, stays "info".
std::string_view permission_severity(const json& diff) {
  if (has_prefixed(diff, "added", {"Set-ID", "Account"})) return "warning";
  if (has_prefixed(diff, "changed", {"Group sudo", "Group admin", "SSH"})) return "warning";
  return "info";
}

// Each function holds its own copy of the host, so the inputs may outlive the argument.
WatchInputs machine_watch_inputs(const core::Host& host) {
  return {[host] { return host.wall_ms(); }, [host] { return hardware_inventory(host); },
          [host] { return permission_inventory(host); },
          [host](std::string_view c, std::string_view s, std::string_view t, std::string_view b, std::string_view m) {
            notifications::notify(host, c, s, t, b, m);
          }};
}

void check_and_notify(const WatchInputs& in, WatchState& state) {
  {
    // The lock covers only the claim of the time slot, not the slow inventories. The time is
    // stored before the work, so a second caller returns at once, and a run cut short waits for
    // the next slot.
    std::lock_guard g(state.mutex);
    const int64_t now = in.now_ms();
    // A clock set back counts as too early, too.
    if (now - state.last_run_ms < kWatchEveryMs) return;
    state.last_run_ms = now;
  }
  // An inventory taken while the process stops may lack what its cancelled
  // programs would have said: compared, that would read as a change and
  // become the baseline.
  const Inventory hw_now = in.hardware();
  if (core::process::stop_requested()) return;
  auto hw = compare_with_baseline("hardware", hw_now, in.now_ms());
  // Hardware is compared and announced before the permission inventory is taken, so a stop in
  // between loses only the second half.
  if (changed(hw))
    in.notify("hardware", "info", "Hardware configuration changed", summarize(hw.value()["diff"]), "hardware");
  const Inventory perm_now = in.permission();
  if (core::process::stop_requested()) return;
  auto perm = compare_with_baseline("permission", perm_now, in.now_ms());
  if (!changed(perm)) return;
  const json& d = perm.value()["diff"];
  in.notify("security", permission_severity(d), "Permissions changed", summarize(d), "users");
}

}  // namespace changes
