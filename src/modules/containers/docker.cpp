/*
 * Answers the Docker queries by asking the engine over its API and shaping the replies with row
 * builders. In each query the first request decides: if it fails, the caller gets the
 * docker_unavailable reply, whereas later requests go through read_or_null and merely leave their
 * part empty. Two queries also run the docker command line for Compose facts. health and
 * compose_projects build on list and must check its envelope with unreached before using its rows.
 */
#include "modules/containers/docker.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/containers/records.hpp"

namespace containers {
namespace {

using core::json;

// Limits the docker command runs only; requests to the engine use engine.timeout.
constexpr std::chrono::seconds kComposeTimeout{30};

// Returns a reference into the envelope, which must outlive it. The static null serves envelopes
// without data, where a local value would dangle.
const json& data_of(const core::Envelope& e) {
  static const json none;
  auto it = e.value.find("data");
  return it != e.value.end() ? *it : none;
}

// A second request of a query: its failure only leaves its part empty.
json read_or_null(std::string_view path, const Engine& engine) {
  auto r = engine_request("GET", path, engine);
  return r ? std::move(r).value() : json();
}

// Anything but an array, null included, gives an empty array, so callers always get a list.
json each(const json& list, json (*row)(const json&)) {
  json rows = json::array();
  if (list.is_array())
    for (const auto& e : list) rows.push_back(row(e));
  return rows;
}

}  // namespace

core::Envelope overview(const Engine& engine) {
  auto info = engine_request("GET", "/info", engine);
  if (!info) return docker_unavailable(info.error(), engine.machine());
  json version = read_or_null("/version", engine);
  json compose;
  // If the command fails, compose stays null and the rest of the overview is still sent.
  if (auto r = engine.machine().run("docker", {"compose", "version", "--short"}, kComposeTimeout); r && r->code == 0)
    compose = core::util::trim(r->out);
  return core::envelope::ok(overview_object(*info, version, std::move(compose), engine.machine().has_tool("podman")));
}

core::Envelope list(const Engine& engine) {
  auto r = engine_request("GET", "/containers/json?all=true&size=true", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  return core::envelope::ok(each(*r, container_row));
}

core::Envelope logs(std::string_view id, uint64_t lines, const Engine& engine) {
  // The id becomes part of the request path, so it is checked before the path is built.
  if (!core::util::validate_container_id(id))
    return core::envelope::avail(core::envelope::Status::Unsupported, "Invalid container", nullptr);
  // Uses the raw exchange because log output is not JSON; engine_request would try to parse it.
  // This also leaves the status check to this function.
  auto r = engine_exchange(
      "GET", fmt::format("/containers/{}/logs?stdout=true&stderr=true&timestamps=true&tail={}", id, log_tail(lines)),
      engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  // An error body is the engine's complaint, not the container's output.
  if (r->status >= 400)
    return core::envelope::avail(core::envelope::Status::Unsupported, engine_error(r->status, r->body).message,
                                 nullptr);
  return core::envelope::ok({{"text", core::util::redact(decode_log(r->body))}});
}

namespace {
// The engine's own reason when the container list could not be read: no
// rows then means nothing was looked at, not that there is nothing.
std::optional<core::Envelope> unreached(const core::Envelope& listed, json empty) {
  const json& a = listed.value.contains("_availability") ? listed.value["_availability"] : json();
  if (!a.is_object() || a.value("status", "available") == "available") return std::nullopt;
  // Copies the whole envelope and replaces only its data, so the availability reason reaches the
  // caller with the empty shape that query normally returns.
  core::Envelope out = listed;
  out.value["data"] = std::move(empty);
  return out;
}
}  // namespace

// Costs one inspect call per listed container, made one after another. A container whose inspect
// fails, perhaps because it has just gone, still gets a row, built from a null record.
core::Envelope health(const Engine& engine) {
  core::Envelope listed = list(engine);
  if (auto down = unreached(listed, json::array())) return std::move(*down);
  json rows = json::array();
  const json& data = data_of(listed);
  if (data.is_array())
    for (const auto& row : data) {
      const json& id = row.is_object() && row.contains("id") ? row["id"] : json();
      auto record = inspect(id.is_string() ? id.get<std::string>() : std::string(), engine);
      rows.push_back(health_row(row, record ? *record : json()));
    }
  return core::envelope::ok(std::move(rows));
}

core::Envelope images(const Engine& engine) {
  auto r = engine_request("GET", "/images/json?all=false", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  // all=true brings in stopped containers too, so their images count as in use.
  const auto in_use = image_ids_in_use(read_or_null("/containers/json?all=true", engine));
  json rows = json::array();
  if (r->is_array())
    for (const auto& image : *r) rows.push_back(image_row(image, in_use));
  return core::envelope::ok(std::move(rows));
}

std::vector<std::string> volume_users(std::string_view volume, const Engine& engine) {
  return volume_users_in(read_or_null("/containers/json?all=true", engine), volume);
}

// volume_users fetches the container list anew for each volume: with 5 volumes this makes 7
// requests, namely the volumes, the disk usage and 5 lists.
core::Envelope volumes(const Engine& engine) {
  auto r = engine_request("GET", "/volumes", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  const VolumeUsage usage = volume_usage(read_or_null("/system/df", engine));
  json rows = json::array();
  const json* list = r->is_object() && r->contains("Volumes") ? &(*r)["Volumes"] : nullptr;
  if (list && list->is_array())
    for (const auto& v : *list) {
      const json& name = v.is_object() && v.contains("Name") ? v["Name"] : json();
      rows.push_back(volume_row(v, usage, volume_users(name.is_string() ? name.get<std::string>() : "", engine)));
    }
  return core::envelope::ok(std::move(rows));
}

core::Envelope networks(const Engine& engine) {
  auto r = engine_request("GET", "/networks", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  return core::envelope::ok(each(*r, network_row));
}

core::Envelope df(const Engine& engine) {
  auto r = engine_request("GET", "/system/df", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  return core::envelope::ok(disk_use(*r));
}

core::Envelope compose_projects(const Engine& engine) {
  core::Envelope listed = list(engine);
  // The empty reply has the same two keys as a normal one, so readers need no special case.
  if (auto down = unreached(listed, json{{"compose_ls", nullptr}, {"projects", json::array()}})) return std::move(*down);
  // The containers are read a second time because list holds finished rows, while compose_reply
  // also takes the engine's raw records.
  json containers = read_or_null("/containers/json?all=true", engine);
  json compose_ls;
  if (auto r = engine.machine().run("docker", {"compose", "ls", "-a", "--format", "json"}, kComposeTimeout);
      r && r->code == 0)
    compose_ls = core::json_io::parse_or_null(r->out);
  return core::envelope::ok(compose_reply(data_of(listed), containers, std::move(compose_ls)));
}

// The row is built even when the id is unusable or the read fails; stats_row then receives a null
// reply.
json container_stats(const json& container, const Engine& engine) {
  const json& id = container.is_object() && container.contains("Id") ? container["Id"] : json();
  const std::string full = id.is_string() ? id.get<std::string>() : std::string();
  json reply;
  // An id the engine cannot have sent stays off the request line.
  if (core::util::validate_container_id(full))
    reply = read_or_null(fmt::format("/containers/{}/stats?stream=false", full), engine);
  return stats_row(container, reply);
}

core::Envelope stats(const Engine& engine) {
  auto r = engine_request("GET", "/containers/json", engine);
  if (!r) return docker_unavailable(r.error(), engine.machine());
  if (!r->is_array()) return core::envelope::ok(json::array());
  const json& running = *r;
  // Sized up front so that each thread writes only its own slot. That needs no lock and keeps the
  // engine's order, whichever reply comes first.
  std::vector<json> rows(running.size());
  std::vector<std::jthread> threads;
  threads.reserve(running.size());
  for (size_t i = 0; i < running.size(); ++i) {
    try {
      // The threads hold references to rows and running. Both are declared before threads, so they
      // outlive them even when the function is left early.
      threads.emplace_back([&rows, &running, &engine, i] { rows[i] = container_stats(running[i], engine); });
    } catch (const std::system_error&) {
      // No thread to be had: this one reads it, the others keep running.
      rows[i] = container_stats(running[i], engine);
    }
  }
  // Must come before the rows are moved out, or a thread could still be writing to its slot.
  threads.clear();  // joins
  json out = json::array();
  for (auto& row : rows) out.push_back(std::move(row));
  return core::envelope::ok(std::move(out));
}

}  // namespace containers
