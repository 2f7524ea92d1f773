// Joins the rows each module registers in its own queries.cpp; a module
// enters with one line here.
#include "app/query_table.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/api/queries.hpp"
#include "app/queries.hpp"
#include "app/windows_gate.hpp"
#include "core/json_stream.hpp"
#include "modules/automation/queries.hpp"
#include "modules/backup/queries.hpp"
#include "modules/changes/queries.hpp"
#include "modules/cleanup/queries.hpp"
#include "modules/compliance/queries.hpp"
#include "modules/containers/queries.hpp"
#include "modules/devtools/queries.hpp"
#include "modules/drivers/queries.hpp"
#include "modules/files/queries.hpp"
#include "modules/hardware/queries.hpp"
#include "modules/logs/queries.hpp"
#include "modules/metrics/queries.hpp"
#include "modules/mod.hpp"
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
#ifdef _WIN32
#include "modules/windows/win32.hpp"
#endif

namespace app {

const modules::Table& table() {
  static const modules::Table joined = [] {
    const std::span<const modules::QueryRow> lists[] = {
        queries(),
        ::storage::queries(),
        ::users::queries(),
        ::notifications::queries(),
        ::metrics::queries(),
        modules::system::queries(),
        ::files::queries(),
        ::hardware::queries(),
        ::drivers::queries(),
        ::power::queries(),
        ::peripherals::queries(),
        ::settings::queries(),
        ::devtools::queries(),
        ::updates::queries(),
        ::software::queries(),
        ::cleanup::queries(),
        ::containers::queries(),
        ::network::queries(),
        ::security::queries(),
        ::processes::queries(),
        ::services::queries(),
        ::logs::queries(),
        ::changes::queries(),
        ::compliance::queries(),
        ::backup::queries(),
        api::queries(),
        ::automation::queries(),
        ::reports::queries(),
    };
    auto r = modules::join(lists);
    if (!r) {
      // A fault of the build, not of the machine: refuse to answer anything.
      std::fputs(fmt::format("zerlap-orvan: {}\n", r.error().message).c_str(), stderr);
      std::abort();
    }
    return std::move(r).value();
  }();
  return joined;
}

const modules::QueryRow* find_row(std::string_view name) { return table().find(name); }

core::AppResult<core::json> query(std::string_view name, const core::json& a) {
  return query_on(kThisPlatform, name, a);
}

core::AppResult<core::json> query_on(Platform platform, std::string_view name, const core::json& a) {
  if (platform == Platform::windows_build) {
    if (!windows::supported(name))
      return modules::avail(modules::Status::Unsupported, windows::kRefusal, nullptr).value;
#ifdef _WIN32
    if (name == "system.overview") return ::windows::overview().value;
    if (name == "system.summary") return ::windows::summary().value;
    if (name == "hardware.cpu") return ::windows::cpu().value;
#endif
  }
  const modules::QueryRow* row = find_row(name);
  if (!row) return core::AppError::invalid(fmt::format("Unknown query '{}'", name));
  return modules::call_row(*row, a);
}

core::AppResult<void> write_query(std::string_view name, const core::json& a, core::json_stream::Writer& out) {
  const modules::QueryRow* row = kThisPlatform == Platform::linux_build ? find_row(name) : nullptr;
  if (!row || !row->handler.stream) {
    auto r = query(name, a);
    if (!r) return std::move(r).error();
    out.value(*r);
    return {};
  }
  return modules::stream_row(*row, a, out);
}

}  // namespace app
