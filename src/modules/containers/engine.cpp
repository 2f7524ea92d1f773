#include "modules/containers/engine.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/http.hpp"
#include "core/util/redact.hpp"

namespace containers {

core::AppResult<core::json> engine_reply(int status, std::string_view body) {
  core::json parsed = core::json_io::parse_or_null(body);
  if (status < 400) return parsed;
  std::string message = "request failed";
  if (parsed.is_object()) {
    auto m = parsed.find("message");
    if (m != parsed.end() && m->is_string()) message = core::util::redact(m->get<std::string>());
  }
  return core::AppError::make(status == 404 ? core::ErrorCode::NotFound : core::ErrorCode::CommandFailed,
                              fmt::format("Docker: {}", message));
}

core::AppResult<core::json> engine_request(std::string_view method, std::string_view path,
                                           const std::string& socket) {
  auto r = core::util::unix_request(socket, method, path);
  if (!r) return std::move(r).error();
  return engine_reply(r->status, r->body);
}

// The transport never reports not_found: only the engine's own 404 does.
bool engine_says_missing(const core::AppError& error) { return error.code == core::ErrorCode::NotFound; }

}  // namespace containers
