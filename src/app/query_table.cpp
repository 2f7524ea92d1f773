// Joins the rows each module registers in its own queries.cpp; a module
// enters with one line here.
#include "app/query_table.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app/api/queries.hpp"
#include "app/queries.hpp"
#include "app/windows_gate.hpp"
#include "core/json_stream.hpp"
#include "features/alerts/queries.hpp"
#include "actions/automation/queries.hpp"
#include "modules/backup/queries.hpp"
#include "modules/changes/queries.hpp"
#include "modules/cleanup/queries.hpp"
#include "features/compliance/queries.hpp"
#include "features/diagnostics/queries.hpp"
#include "features/occupancy/queries.hpp"
#include "features/package_details/queries.hpp"
#include "features/posture/queries.hpp"
#include "features/summary/queries.hpp"
#include "modules/containers/queries.hpp"
#include "modules/devtools/queries.hpp"
#include "modules/drivers/queries.hpp"
#include "modules/files/queries.hpp"
#include "modules/hardware/queries.hpp"
#include "modules/logs/queries.hpp"
#include "modules/metrics/queries.hpp"
#include "modules/mod.hpp"
#include "modules/network/queries.hpp"
#include "modules/performance/queries.hpp"
#include "modules/peripherals/queries.hpp"
#include "modules/power/queries.hpp"
#include "modules/processes/queries.hpp"
#include "features/reports/queries.hpp"
#include "modules/security/queries.hpp"
#include "modules/services/queries.hpp"
#include "modules/settings/queries.hpp"
#include "modules/software/queries.hpp"
#include "modules/storage/queries.hpp"
#include "modules/system/queries.hpp"
#include "modules/updates/queries.hpp"
#include "modules/users/queries.hpp"
#include "modules/virt/queries.hpp"
#ifdef _WIN32
#include "features/windows/win32.hpp"
#endif

namespace app {

namespace {
using List = std::span<const modules::QueryRow> (*)();
// One module's rows and the name prefixes they use (the name up to its first
// "."), in the order of the joined table. A one-shot query looks only in the
// lists its prefix names: joining and sorting every module's rows would
// touch pages of each of them.
struct Source {
  // A function rather than a span, so kSources can be a compile-time constant and a module's rows
  // are fetched only when a lookup or the join calls it.
  List list;
  // Unused slots are empty views, which match only a name whose own prefix is empty, such as ".x".
  // A fourth prefix for one source needs a larger array.
  std::array<std::string_view, 3> prefixes;
};
// Several entries may share a prefix: "security" belongs to security, posture and compliance, and
// home_row() tries them in this order. If an entry omits a prefix its rows use, those names are
// still found, but only through the joined table.
constexpr Source kSources[] = {
    {&queries, {"app"}},
    {&::storage::queries, {"storage"}},
    {&::users::queries, {"users"}},
    {&::occupancy::queries, {"users"}},
    {&::alerts::queries, {"alerts"}},
    {&::metrics::queries, {"metrics"}},
    {&::performance::queries, {"performance"}},
    {&modules::system::queries, {"system"}},
    {&::summary::queries, {"system"}},
    {&::files::queries, {"files"}},
    {&::hardware::queries, {"hardware", "peripherals"}},
    {&::drivers::queries, {"drivers"}},
    {&::power::queries, {"power"}},
    {&::peripherals::queries, {"peripherals"}},
    {&::settings::queries, {"settings"}},
    {&::devtools::queries, {"devtools"}},
    {&::updates::queries, {"updates"}},
    {&::software::queries, {"software"}},
    {&::package_details::queries, {"software"}},
    {&::cleanup::queries, {"cleanup"}},
    {&::containers::queries, {"containers"}},
    {&::virt::queries, {"virt"}},
    {&::network::queries, {"network"}},
    {&::security::queries, {"security"}},
    {&::posture::queries, {"security"}},
    {&::processes::queries, {"processes"}},
    {&::services::queries, {"services"}},
    {&::logs::queries, {"logs"}},
    {&::diagnostics::queries, {"logs"}},
    {&::changes::queries, {"changes"}},
    {&::compliance::queries, {"security", "settings", "updates"}},
    {&::backup::queries, {"backup"}},
    {&api::queries, {"api"}},
    {&::automation::queries, {"automation"}},
    {&::reports::queries, {"reports"}},
};
}  // namespace

const modules::Table& table() {
  // Initialising a static local runs the join once, on the first call, and makes other threads
  // that arrive meanwhile wait for it.
  static const modules::Table joined = [] {
    std::vector<std::span<const modules::QueryRow>> lists;
    lists.reserve(std::size(kSources));
    for (const Source& s : kSources) lists.push_back(s.list());
    auto r = modules::join(lists);
    // A name present in two lists ends up here. Only the join compares lists with each other, so a
    // lookup that home_row() answers does not reach this check.
    if (!r) {
      // A fault of the build, not of the machine: refuse to answer anything.
      std::fputs(fmt::format("zerlap-orvan: {}\n", r.error().message).c_str(), stderr);
      std::abort();
    }
    return std::move(r).value();
  }();
  return joined;
}

const modules::QueryRow* home_row(std::string_view name) {
  // "system.summary" gives "system". Without a dot, find() returns npos and the whole name becomes
  // the prefix.
  const std::string_view prefix = name.substr(0, name.find('.'));
  for (const Source& s : kSources) {
    if (std::find(s.prefixes.begin(), s.prefixes.end(), prefix) == s.prefixes.end()) continue;
    // A miss here does not end the search: a "users" name absent from the users list is looked for
    // next in occupancy, which shares the prefix.
    for (const modules::QueryRow& row : s.list())
      if (row.name == name) return &row;
  }
  return nullptr;
}

// Joins the table only when the prefix lookup misses. The first unknown name therefore pays for
// the whole join, which is the price of still finding a row whose prefix its source does not list.
const modules::QueryRow* find_row(std::string_view name) {
  if (const modules::QueryRow* row = home_row(name)) return row;
  return table().find(name);
}

core::AppResult<core::json> query(const core::Host& host, std::string_view name, const core::json& a) {
  return query_on(host, kThisPlatform, name, a);
}

core::AppResult<core::json> query(std::string_view name, const core::json& a) { return query(core::host(), name, a); }

core::AppResult<core::json> query_on(const core::Host& host, Platform platform, std::string_view name,
                                     const core::json& a) {
  if (platform == Platform::windows_build) {
    // The gate stands before the lookup, so a name off the Windows list gets the Unsupported reply
    // even when no row has it, not the "Unknown query" error below.
    if (!windows::supported(name))
      return modules::avail(modules::Status::Unsupported, windows::kRefusal, nullptr).value;
#ifdef _WIN32
    // These must come before find_row(), or a table row of the same name would answer instead.
    // They exist only in a Windows build: a Linux build asked to answer as windows_build looks
    // these three names up in the table.
    if (name == "system.overview") return ::windows::overview().value;
    if (name == "system.summary") return ::windows::summary(host).value;
    if (name == "hardware.cpu") return ::windows::cpu(host).value;
#endif
  }
  const modules::QueryRow* row = find_row(name);
  if (!row) return core::AppError::invalid(fmt::format("Unknown query '{}'", name));
  return modules::call_row(host, *row, a);
}

core::AppResult<void> write_query(const core::Host& host, std::string_view name, const core::json& a,
                                  core::json_stream::Writer& out) {
  // On Windows the row stays null so that every call goes through query() and its gate; streaming
  // straight from the row would skip both the refusals and the three names answered there.
  const modules::QueryRow* row = kThisPlatform == Platform::linux_build ? find_row(name) : nullptr;
  // An unknown name takes this branch too, which leaves the wording of that error to query_on().
  if (!row || !row->handler.stream) {
    auto r = query(host, name, a);
    // Returns before `out` is touched, so a failed call leaves no partial reply behind.
    if (!r) return std::move(r).error();
    out.value(*r);
    return {};
  }
  return modules::stream_row(host, *row, a, out);
}

}  // namespace app
