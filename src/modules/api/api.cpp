/*
 * Connects the API server to this program: hooks() supplies it with a settings reader and a
 * router, and start() launches it with them. The router builds a catalog for each request from the
 * query names, the modules::query dispatcher and the OpenAPI document. The names are computed on
 * first use and kept, so a row added to the table later does not appear.
 */
#include "modules/api/api.hpp"

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/prefs.hpp"
#include "core/apiserver/describe.hpp"
#include "core/apiserver/keys.hpp"
#include "core/apiserver/scopes.hpp"
#include "core/util/file_version.hpp"
#include "modules/mod.hpp"
#include "modules/table.hpp"

namespace api {

std::span<const std::string> query_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string_view> registered;
    for (const auto* row : modules::table().rows()) registered.push_back(row->name);
    return core::apiserver::query_list(registered);
  }();
  return names;
}

core::apiserver::Settings current_settings() {
  // A process on its way out stops serving, and the listener no longer
  // touches the preference cache that exit is about to destroy.
  if (app::stop_requested()) return {false, 0};
  static std::mutex m;
  static std::optional<core::util::FileVersion> last;
  {
    // The lock covers the remembered file version and the dropping of the cache, so two callers
    // cannot both act on one change.
    std::lock_guard lk(m);
    const auto now = core::util::file_version(app::settings_path());
    // On the first call nothing is remembered, so the cache is dropped then too. The version is
    // read before the preferences: a save landing in between shows up as a new version on the next
    // call.
    if (last != now) {
      app::drop_cached_prefs();
      last = now;
    }
  }
  auto p = app::load_prefs();
  return {p.api_enabled, p.api_port};
}

core::Envelope status() {
  auto p = app::load_prefs();
  auto listener = core::apiserver::listener_status();
  return core::envelope::ok(core::apiserver::status_record(
      {p.api_enabled, p.api_port}, listener, core::apiserver::load_keys().size(),
      core::apiserver::served_count(query_names())));
}

core::json openapi() { return core::apiserver::openapi_document(app::load_prefs().api_port, query_names()); }

core::apiserver::Hooks hooks() {
  core::apiserver::Hooks h;
  h.settings = current_settings;
  h.route = [](const core::apiserver::Request& r) {
    core::apiserver::Catalog c{query_names(),
                               [](std::string_view name, const core::json& args) { return modules::query(name, args); },
                               openapi};
    return core::apiserver::route(r, c);
  };
  return h;
}

void start() { core::apiserver::start(hooks()); }

}  // namespace api
