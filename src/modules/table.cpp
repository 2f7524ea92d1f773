// The query table: every name the system answers, its arguments in reading
// order and its handler. A name enters only together with its real handler.
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "core/history.hpp"
#include "modules/mod.hpp"

namespace modules {
namespace {
using A = ArgKind;

AppResult<json> app_capabilities(const Args&) {
  return json{{"capabilities", core::caps::detect_json()}, {"os", core::caps::os_support()}};
}

AppResult<json> app_history(const Args& a) { return json(core::history::history_log().read_recent(a.u(0))); }
AppResult<json> app_audit(const Args& a) { return json(core::history::audit_log().read_recent(a.u(0))); }
}  // namespace

const std::vector<QueryRow>& table() {
  static const std::vector<QueryRow> rows = {
      // Application and local API
      {"app.capabilities", {}, kWrapped | kWindows, app_capabilities},
      {"app.history", {{"limit", A::Unsigned, {}, 300}}, kWrapped | kWindows, app_history},
      {"app.audit", {{"limit", A::Unsigned, {}, 300}}, kWrapped | kWindows, app_audit},
  };
  return rows;
}

}  // namespace modules
