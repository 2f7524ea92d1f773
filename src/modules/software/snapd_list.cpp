#include "modules/software/snapd_list.hpp"

#include <nlohmann/json.hpp>

#include "core/util/http.hpp"

namespace software {

core::json snaps_result_in(const core::json& body) {
  if (!body.is_object()) return nullptr;
  auto it = body.find("result");
  return it == body.end() ? core::json(nullptr) : *it;
}

core::AppResult<core::json> snapd_snaps(const core::Host& host) {
  auto r = core::util::unix_get_json(host, kSnapdSocket, "/v2/snaps");
  if (!r) return std::move(r).error();
  return snaps_result_in(r.value());
}

}  // namespace software
