/*
 * Carries requests to the Docker engine over its Unix socket and turns the outcomes into JSON,
 * errors or availability replies. engine_request is the usual path: engine_exchange fetches status
 * and body, then engine_reply parses the body or passes it to engine_error. Callers that need the
 * raw body use engine_exchange and check the status themselves.
 */
#include "modules/containers/engine.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/http.hpp"
#include "core/util/redact.hpp"

namespace containers {

// A 404 with {"message":"No such volume"} becomes NotFound with "Docker: No such volume". Without
// a text message in the body the wording falls back to "request failed".
core::AppError engine_error(int status, std::string_view body) {
  core::json parsed = core::json_io::parse_or_null(body);
  std::string message = "request failed";
  if (parsed.is_object()) {
    auto m = parsed.find("message");
    if (m != parsed.end() && m->is_string()) message = core::util::redact(m->get<std::string>());
  }
  return core::AppError::make(status == 404 ? core::ErrorCode::NotFound : core::ErrorCode::CommandFailed,
                              fmt::format("Docker: {}", message));
}

// A body that does not parse gives null rather than an error, so callers must check the type of
// the value.
core::AppResult<core::json> engine_reply(int status, std::string_view body) {
  if (status >= 400) return engine_error(status, body);
  return core::json_io::parse_or_null(body);
}

core::AppResult<core::util::HttpReply> engine_exchange(std::string_view method, std::string_view path,
                                                       const Engine& engine) {
  return core::util::unix_request(engine.machine(), engine.socket, method, path, engine.timeout);
}

core::AppResult<core::json> engine_request(std::string_view method, std::string_view path,
                                           const Engine& engine) {
  auto r = engine_exchange(method, path, engine);
  // A transport failure is passed on unchanged, which lets docker_unavailable tell its causes
  // apart by code.
  if (!r) return std::move(r).error();
  return engine_reply(r->status, r->body);
}

// The transport never reports not_found: only the engine's own 404 does.
bool engine_says_missing(const core::AppError& error) { return error.code == core::ErrorCode::NotFound; }

// Only the host is replaced; the socket and timeout keep their defaults.
Engine engine_of(const core::Host& host) {
  Engine e;
  e.host = host;
  return e;
}

// The order matters: a missing program is reported first, whatever the failure was, then the two
// connection codes, and last the general message.
core::Envelope docker_unavailable(const core::AppError& failure, const core::Host& host) {
  // Installed is judged by the program alone, whatever answers on the socket.
  if (!host.has_tool("docker")) return core::envelope::missing("docker");
  // The transport reports the two ways a connection is refused with these
  // codes and uses them for nothing else.
  if (failure.code == core::ErrorCode::PermissionDenied)
    return core::envelope::avail(core::envelope::Status::PermissionRequired,
                                 "Your user is not in the 'docker' group. Add it (sudo usermod -aG docker "
                                 "$USER) and log in again — note this grants root-equivalent access.",
                                 nullptr);
  if (failure.code == core::ErrorCode::NotAvailable)
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 "Docker daemon is not running (start docker.service)", nullptr);
  return core::envelope::avail(core::envelope::Status::Unsupported,
                               fmt::format("Docker Engine request failed: {}", failure.message), nullptr);
}

}  // namespace containers
