/*
 * Plans emptying the Trash and deleting chosen cleanup categories. Both plans show item counts and
 * byte sizes worked out while planning, and are marked native with no command steps. A category
 * belongs to either the user or the system group, and one plan never mixes them.
 */
#include <fmt/core.h>

#include "actions/native/cleanup_run.hpp"
#include "actions/plan/arms.hpp"
#include "core/util/plural.hpp"
#include "modules/cleanup/categories.hpp"
#include "modules/files/desk.hpp"
#include "modules/mod.hpp"

namespace actions::plan {

core::AppResult<Plan> trash_empty(const Machine& m) {
  const auto [count, bytes] = files::trash_summary(m.host);
  Plan p = Plan::make("cleanup", "Empty Trash", fmt::format("{}, {}", core::util::count_of(count, "item"), modules::fmt_bytes(bytes)));
  p.native = true;
  p.risk = Risk::High;
  p.set_confirm("EMPTY");
  p.warn("Items in the Trash will be permanently deleted.");
  return std::move(p).finish();
}

core::AppResult<Plan> cleanup(const std::vector<std::string>& ids, bool system) {
  if (ids.empty()) return core::AppError::invalid("Select at least one category");
  Plan p = Plan::make("cleanup", system ? "Clean system files" : "Clean user caches and temporary files",
                      "Delete only the selected, regenerable categories. Documents and application data are never "
                      "touched.");
  p.native = true;
  uint64_t sum = 0;
  // Every id is checked before any total is worked out, so one bad id at the end refuses the whole
  // request early. The next loop also relies on this when it dereferences find_category without a
  // null test.
  for (const auto& id : ids) {
    const cleanup::CleanupCategory* c = cleanup::find_category(id);
    if (!c) return core::AppError::invalid(fmt::format("Unknown category {}", id));
    if (c->system != system)
      return core::AppError::invalid(fmt::format("Category {} belongs to the other cleanup group", id));
  }
  for (const auto& id : ids) {
    const auto [bytes, count] = actions::native::planned_totals(id);
    sum += bytes;
    p.detail(fmt::format("{} — {} in {}", cleanup::find_category(id)->title, modules::fmt_bytes(bytes), core::util::count_of(count, "item")));
  }
  // Only the system group asks for privileges; the user group is planned without them.
  if (system) p.privileged = true;
  p.detail(fmt::format("Estimated reclaimable: {}", modules::fmt_bytes(sum)));
  p.detail("Excluded paths from Settings → Cleanup exclusions are skipped.");
  return std::move(p).finish();
}

}  // namespace actions::plan
