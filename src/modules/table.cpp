// The query table: every name the system answers, its arguments in reading
// order and its handler. A name enters only together with its real handler.
#include <nlohmann/json.hpp>

#include "core/caps.hpp"
#include "modules/mod.hpp"

namespace modules {
namespace {
using A = ArgKind;

AppResult<json> app_capabilities(const Args&) {
  return json{{"capabilities", core::caps::detect_json()}, {"os", core::caps::os_support()}};
}
}  // namespace

const std::vector<QueryRow>& table() {
  static const std::vector<QueryRow> rows = {
      // Application and local API
      {"app.capabilities", {}, kWrapped | kWindows, app_capabilities},
  };
  return rows;
}

}  // namespace modules
