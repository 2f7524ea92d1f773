#pragma once
// Containers module: the Docker Engine on its local socket, and the container
// facts the action planner and verifier read. Requests carry no API version
// prefix.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/util/http.hpp"

namespace containers {

inline constexpr const char* kDockerSocket = "/var/run/docker.sock";

// Where the engine listens (a path on `host`, reached under its root) and how
// long one request may take. The queries use the fixed socket and the
// transport's own time-out; tests name a socket of their own (a plain path
// converts) and may shorten the wait.
struct Engine {
  std::string socket = kDockerSocket;
  std::chrono::milliseconds timeout = core::util::kUnixHttpTimeout;

  Engine() = default;
  Engine(std::string path, std::chrono::milliseconds wait = core::util::kUnixHttpTimeout)
      : socket(std::move(path)), timeout(wait) {}
  Engine(const char* path) : socket(path) {}

  // The machine whose docker and podman programs are asked; a Host left as
  // it is made is the real machine.
  core::Host host = {};
  const core::Host& machine() const { return host; }
};

// The fixed socket, with `host`'s programs.
Engine engine_of(const core::Host& host);

// One request to the engine. An empty body, or one that is not JSON, reads
// as null. A status of 400 or more is an error "Docker: {}" with the
// engine's "message" ("request failed" when it has none): code not_found
// for 404, the engine saying the object does not exist, command_failed for
// the others. Failures of the transport (no socket, refused, no permission,
// time-out, a broken exchange) come back unchanged.
core::AppResult<core::json> engine_request(std::string_view method, std::string_view path,
                                           const Engine& engine = {});
// The raw exchange under engine_request: the status and the body as sent,
// the status not judged. For the one reader whose body is not JSON (logs).
core::AppResult<core::util::HttpReply> engine_exchange(std::string_view method, std::string_view path,
                                                       const Engine& engine = {});
// The same judgement over a status and body already received.
core::AppResult<core::json> engine_reply(int status, std::string_view body);
// The "Docker: {}" error of a reply with an error status.
core::AppError engine_error(int status, std::string_view body);
// Whether a failed request shows the object is gone: the engine answered
// 404. Anything else (engine unreachable, time-out, 500) proves nothing.
bool engine_says_missing(const core::AppError& error);

// The whole reply of a Docker query whose request to the engine failed,
// judged by that request's error: no docker program → "missing_dependency";
// the socket refused this user → "permission_required"; nothing listening
// → "unsupported", the daemon is not running; the engine took the
// connection but the request failed (error status, time-out, broken reply)
// → "unsupported" with the error's message. Data null in each case.
core::Envelope docker_unavailable(const core::AppError& failure, const core::Host& host);

// Docker's record of one container (id or name), "Config"."Env" masked:
// secret-looking names keep their name and lose their value; then every
// value of the record passes through redaction (commands, labels and host
// settings carry tokens too). A bad id is invalid_input; request errors pass
// on.
core::AppResult<core::json> inspect(std::string_view id, const Engine& engine = {});
// The masking of inspect, on a record already read.
void mask_env(core::json& record);

// The state text Podman reports for a container ("running", "exited", ...),
// only when podman ran and exited with 0.
std::optional<std::string> podman_state(const core::Host& host, std::string_view name);

// The disk-use object of a "/system/df" reply: bytes of images (all and
// unused), containers, volumes, build cache (all and reclaimable), total.
core::json disk_use(const core::json& system_df);
// The bytes Docker reports in use; 0 when the engine cannot say.
uint64_t docker_disk_total(const Engine& engine = {});

}  // namespace containers
