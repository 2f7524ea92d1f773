#include "modules/software/snapd_queries.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"
#include "modules/software/snapd_list.hpp"
#include "modules/software/snaps.hpp"

namespace software {
namespace {

core::json member_or_null(const core::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? core::json(nullptr) : *it;
}

std::string text_or_empty(const core::json& object, const char* key) {
  core::json v = member_or_null(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

core::json snap_row(const core::json& snap) {
  core::json row = core::json::object();
  for (const char* key : {"name", "title", "version", "revision", "confinement", "type", "summary", "devmode",
                          "status", "apps"})
    row[key] = member_or_null(snap, key);
  const core::json publisher = member_or_null(snap, "publisher");
  row["channel"] = member_or_null(snap, "tracking-channel");
  row["publisher"] = member_or_null(publisher, "display-name");
  row["verified"] = member_or_null(publisher, "validation");
  row["size"] = member_or_null(snap, "installed-size");
  row["installed"] = member_or_null(snap, "install-date");
  row["source"] = "snap";
  return row;
}

bool is_connection_of(const core::json& plug, std::string_view name) {
  core::json snap = member_or_null(plug, "snap");
  return snap.is_string() && snap.get_ref<const std::string&>() == name;
}

core::json plug_row(const core::json& plug) {
  core::json connections = member_or_null(plug, "connections");
  return {{"plug", fmt::format("{}:{}", text_or_empty(plug, "snap"), text_or_empty(plug, "plug"))},
          {"interface", member_or_null(plug, "interface")},
          {"connected", connections.is_array() && !connections.empty()},
          {"slot", connections}};
}

core::Envelope snaps(const core::Host& host) {
  auto listed = snapd_snaps(host);
  if (!listed) return snapd_failure(host, listed.error(), nullptr);
  core::json rows = core::json::array();
  if (listed->is_array())
    for (const auto& snap : *listed) rows.push_back(snap_row(snap));
  return modules::ok(std::move(rows));
}

core::Envelope snap_connections_within(const core::Host& host, std::string_view name,
                                       std::chrono::milliseconds timeout) {
  // The name goes into the request path: only a valid one is sent.
  if (!core::util::validate_snap_name(name))
    return modules::avail(modules::Status::Unsupported, "Invalid snap", nullptr);
  auto body =
      core::util::unix_get_json(host, kSnapdSocket, fmt::format("/v2/connections?snap={}&select=all", name), timeout);
  if (!body) return modules::avail(modules::Status::Unsupported, body.error().message, nullptr);
  core::json plugs = member_or_null(member_or_null(*body, "result"), "plugs");
  core::json rows = core::json::array();
  if (plugs.is_array())
    for (const auto& plug : plugs)
      if (is_connection_of(plug, name)) rows.push_back(plug_row(plug));
  return modules::ok(std::move(rows));
}

core::Envelope snap_connections(const core::Host& host, std::string_view name) {
  return snap_connections_within(host, name, core::util::kUnixHttpTimeout);
}

}  // namespace software
