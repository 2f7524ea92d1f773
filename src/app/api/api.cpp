/*
 * Connects the API server in core to this program's query table and saved preferences. start()
 * passes the server a set of hooks, through which it reaches the settings, the caller lookup and
 * the router. Routing, the status count and the OpenAPI document all draw on the one list that
 * query_list() builds, so they agree on which names exist.
 */
#include "app/api/api.hpp"

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/apiserver/describe.hpp"
#include "core/apiserver/keys.hpp"
#include "core/apiserver/scopes.hpp"
#include "core/process.hpp"
#include "core/store/prefs.hpp"
#include "core/util/file_version.hpp"
#include "modules/mod.hpp"
#include "modules/row.hpp"

namespace app::api {

std::vector<core::apiserver::Listed> list_rows(std::span<const modules::QueryRow* const> rows) {
  std::vector<core::apiserver::Listed> registered;
  for (const auto* row : rows) registered.push_back({std::string(row->name), modules::api_scope(row->api)});
  return core::apiserver::query_list(registered);
}

std::span<const core::apiserver::Listed> query_list() {
  // Built on the first call and static, so the returned span outlives the call; rows added to the
  // table afterwards would not appear.
  static const std::vector<core::apiserver::Listed> list = list_rows(app::table().rows());
  return list;
}

std::optional<std::string_view> query_scope(std::string_view name) {
  const auto* q = core::apiserver::find_listed(query_list(), name);
  return q ? q->scope : std::nullopt;
}

core::apiserver::Settings current_settings() {
  // A process on its way out stops serving, and the listener no longer
  // touches the preference cache that exit is about to destroy.
  if (core::process::stop_requested()) return {false, 0};
  static std::mutex m;
  static std::optional<core::util::FileVersion> last;
  {
    std::lock_guard lk(m);
    // The version is taken before the preferences are loaded, so a save landing in between shows
    // up as a change on the next call instead of being missed.
    const auto now = core::util::file_version(core::store::settings_path());
    if (last != now) {
      core::store::drop_cached_prefs();
      last = now;
    }
  }
  auto p = core::store::load_prefs();
  return {p.api_enabled, p.api_port};
}

core::Envelope status() {
  auto p = core::store::load_prefs();
  auto listener = core::apiserver::listener_status();
  return core::envelope::ok(core::apiserver::status_record(
      {p.api_enabled, p.api_port}, listener, core::apiserver::load_keys().size(),
      core::apiserver::served_count(query_list())));
}

core::json openapi() { return core::apiserver::openapi_document(core::store::load_prefs().api_port, query_list()); }

core::apiserver::Hooks hooks() {
  core::apiserver::Hooks h;
  h.settings = current_settings;
  // Fixed when the hooks are made, unlike the settings hook, which is a function the server can
  // call again.
  h.settings_folder = core::store::settings_path().parent_path().string();
  h.at_once = core::apiserver::answer_at_once;
  h.caller = core::apiserver::key_of;
  h.route = [](const core::apiserver::Request& r) {
    // Made afresh for each request, but cheap: the list is a span over the static vector, and the
    // lambda captures nothing.
    core::apiserver::Catalog c{query_list(),
                               [](std::string_view name, const core::json& args) { return app::query(core::host(), name, args); },
                               openapi};
    return core::apiserver::route(r, c);
  };
  return h;
}

void start() { core::apiserver::start(hooks()); }

}  // namespace app::api
