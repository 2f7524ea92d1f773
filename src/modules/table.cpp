// Joins the rows each module registers in its own queries.cpp; a module
// enters with one line here.
#include "modules/table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/queries.hpp"
#include "modules/api/queries.hpp"
#include "modules/automation/queries.hpp"
#include "modules/backup/queries.hpp"
#include "modules/changes/queries.hpp"
#include "modules/compliance/queries.hpp"
#include "modules/cleanup/queries.hpp"
#include "modules/containers/queries.hpp"
#include "modules/devtools/queries.hpp"
#include "modules/drivers/queries.hpp"
#include "modules/files/queries.hpp"
#include "modules/hardware/queries.hpp"
#include "modules/logs/queries.hpp"
#include "modules/metrics/queries.hpp"
#include "modules/network/queries.hpp"
#include "modules/notifications/queries.hpp"
#include "modules/peripherals/queries.hpp"
#include "modules/power/queries.hpp"
#include "modules/processes/queries.hpp"
#include "modules/reports/queries.hpp"
#include "modules/security/queries.hpp"
#include "modules/services/queries.hpp"
#include "modules/settings/queries.hpp"
#include "modules/software/queries.hpp"
#include "modules/storage/queries.hpp"
#include "modules/system/queries.hpp"
#include "modules/updates/queries.hpp"
#include "modules/users/queries.hpp"

namespace modules {

const QueryRow* Table::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [](const QueryRow* row, std::string_view n) { return row->name < n; });
  return it != by_name_.end() && (*it)->name == name ? *it : nullptr;
}

core::AppResult<Table> join(std::span<const std::span<const QueryRow>> lists) {
  Table t;
  for (auto list : lists)
    for (const QueryRow& row : list) t.rows_.push_back(&row);
  t.by_name_ = t.rows_;
  std::stable_sort(t.by_name_.begin(), t.by_name_.end(),
                   [](const QueryRow* a, const QueryRow* b) { return a->name < b->name; });
  auto dup = std::adjacent_find(t.by_name_.begin(), t.by_name_.end(),
                                [](const QueryRow* a, const QueryRow* b) { return a->name == b->name; });
  if (dup != t.by_name_.end())
    return core::AppError::make(core::ErrorCode::Internal,
                                fmt::format("query '{}' is registered twice", (*dup)->name));
  return t;
}

const Table& table() {
  static const Table joined = [] {
    const std::span<const QueryRow> lists[] = {
        app::queries(),
        storage::queries(),
        users::queries(),
        notifications::queries(),
        metrics::queries(),
        system::queries(),
        files::queries(),
        hardware::queries(),
        drivers::queries(),
        power::queries(),
        peripherals::queries(),
        settings::queries(),
        devtools::queries(),
        updates::queries(),
        software::queries(),
        cleanup::queries(),
        containers::queries(),
        network::queries(),
        security::queries(),
        processes::queries(),
        services::queries(),
        logs::queries(),
        changes::queries(),
        compliance::queries(),
        backup::queries(),
        api::queries(),
        automation::queries(),
        reports::queries(),
    };
    auto r = join(lists);
    if (!r) {
      // A fault of the build, not of the machine: refuse to answer anything.
      std::fputs(fmt::format("zerlap-orvan: {}\n", r.error().message).c_str(), stderr);
      std::abort();
    }
    return std::move(r).value();
  }();
  return joined;
}

const QueryRow* find_row(std::string_view name) { return table().find(name); }

}  // namespace modules
