#include "core/envelope.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/time.hpp"

namespace core::envelope {

Envelope ok(json data) {
  return {json{{"_availability", {{"status", "available"}}},
               {"collected_at", core::util::now_iso()},
               {"data", std::move(data)}}};
}

Envelope avail(std::string_view status, std::string_view reason, json data) {
  return {json{{"_availability", {{"status", status}, {"reason", reason}}},
               {"collected_at", core::util::now_iso()},
               {"data", std::move(data)}}};
}

Envelope missing(std::string_view tool) {
  return avail("missing_dependency",
               fmt::format("{} is not installed. Install with: sudo apt install {}", tool,
                           core::exec::pkg_for(tool)),
               nullptr);
}

}  // namespace core::envelope
