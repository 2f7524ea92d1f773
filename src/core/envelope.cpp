#include "core/envelope.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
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

Envelope tool_failure(const AppError& error, json data) {
  if (error.code == ErrorCode::MissingDependency)
    return avail("missing_dependency", error.recovery ? fmt::format("{}. {}", error.message, *error.recovery) : error.message,
                 std::move(data));
  std::string_view first = error.detail ? std::string_view(*error.detail) : std::string_view();
  first = first.substr(0, first.find('\n'));
  return avail("unsupported", first.empty() ? error.message : fmt::format("{}: {}", error.message, first),
               std::move(data));
}

}  // namespace core::envelope
