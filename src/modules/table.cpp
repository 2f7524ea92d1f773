// The query table: every name the system answers, its arguments in reading
// order and its handler. A name enters only together with its real handler.
#include <nlohmann/json.hpp>

#include "app/info.hpp"
#include "app/maintenance.hpp"
#include "app/prefs.hpp"
#include "core/caps.hpp"
#include "core/history.hpp"
#include "modules/mod.hpp"

namespace modules {
namespace {
using A = ArgKind;

AppResult<json> app_capabilities(const Args&) {
  return json{{"capabilities", core::caps::detect_json()}, {"os", core::caps::os_support()}};
}
AppResult<json> app_prefs(const Args&) { return app::prefs_value(); }
AppResult<json> app_save_prefs(const Args& a) { return app::save_prefs(a.whole()); }
AppResult<json> app_reset_prefs(const Args&) { return app::reset_prefs(); }
AppResult<json> app_diagnostics(const Args&) { return app::diagnostics(); }
AppResult<json> app_maintenance(const Args&) { return app::maintenance(); }
AppResult<json> app_version(const Args&) { return app::version(); }
AppResult<json> app_first_run(const Args&) { return app::first_run(); }
AppResult<json> app_history(const Args& a) { return json(core::history::history_log().read_recent(a.u(0))); }
AppResult<json> app_audit(const Args& a) { return json(core::history::audit_log().read_recent(a.u(0))); }
}  // namespace

const std::vector<QueryRow>& table() {
  static const std::vector<QueryRow> rows = {
      // Application and local API
      {"app.capabilities", {}, kWrapped | kWindows, app_capabilities},
      {"app.prefs", {}, kWrapped | kWindows, app_prefs},
      {"app.save_prefs", {}, kMayFail | kWhole | kWindows, app_save_prefs},
      {"app.reset_prefs", {}, kMayFail | kWindows, app_reset_prefs},
      {"app.diagnostics", {}, kEnvelope | kWindows, app_diagnostics},
      {"app.history", {{"limit", A::Unsigned, {}, 300}}, kWrapped | kWindows, app_history},
      {"app.audit", {{"limit", A::Unsigned, {}, 300}}, kWrapped | kWindows, app_audit},
      {"app.maintenance", {}, kMayFail | kWindows, app_maintenance},
      {"app.version", {}, kEnvelope | kWindows, app_version},
      {"app.first_run", {}, kEnvelope | kWindows, app_first_run},
  };
  return rows;
}

}  // namespace modules
