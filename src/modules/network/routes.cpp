/*
 * Runs `ip` with JSON output once per table and puts the answers side by side in one object. Each
 * run stands alone, so one that fails costs only its own member and the reply is still ok.
 */
#include "modules/network/routes.hpp"

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;
namespace {

json ip_json(const core::Host& host, const std::vector<std::string>& args) {
  auto r = host.run_json("ip", args);
  return r ? std::move(r).value() : json::array();
}

}  // namespace

json first_gateway(const json& default_routes) {
  if (!default_routes.is_array() || default_routes.empty() || !default_routes[0].is_object()) return nullptr;
  auto gw = default_routes[0].find("gateway");
  // An on-link default route, as on a point-to-point link, carries no gateway member and gives
  // null here.
  return gw != default_routes[0].end() && gw->is_string() ? *gw : json();
}

core::Envelope routes(const core::Host& host) {
  json data = json::object();
  data["ipv4"] = ip_json(host, {"-j", "route"});
  data["ipv6"] = ip_json(host, {"-j", "-6", "route"});
  auto def = host.run_json("ip", {"-j", "route", "show", "default"});
  data["default_gateway"] = def ? first_gateway(*def) : json();
  data["neighbours"] = ip_json(host, {"-j", "neigh"});
  return modules::ok(std::move(data));
}

}  // namespace network
