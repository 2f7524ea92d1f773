/*
 * Probes the network one step at a time and gathers the results in one JSON object. The ping needs
 * the gateway found just before it, and the verdict comes after the NetworkManager and HTTP
 * members it reads; a failed probe does not stop the later ones. The envelope function checks the
 * local-only setting before any probe runs.
 */
#include "modules/network/connectivity.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/mod.hpp"
#include "modules/network/routes.hpp"

namespace network {
using core::json;
using namespace std::chrono_literals;

bool internet_verdict(const json& http_check, const json& nm_connectivity) {
  if (http_check.is_string()) {
    const auto& text = http_check.get_ref<const std::string&>();
    // The text starts with the status, as in "204 0.053211"; "000 8.000000" fails here and leaves
    // the decision to NetworkManager.
    if (text.size() >= 3 && (text.starts_with("204") || text.starts_with("200"))) return true;
  }
  return nm_connectivity.is_string() && nm_connectivity.get_ref<const std::string&>() == "full";
}

json connectivity_report(const core::Host& host) {
  json report = json::object();

  auto routes = host.run_json("ip", {"-j", "route", "show", "default"});
  json gateway = routes ? first_gateway(*routes) : json();
  report["gateway"] = gateway;
  report["gateway_reachable"] = nullptr;
  // Without a gateway address nothing is pinged and the member stays null, which keeps "not tried"
  // apart from false.
  if (gateway.is_string()) {
    auto ping = host.run("ping", {"-c", "1", "-W", "2", "-n", "--", gateway.get<std::string>()}, 5s);
    report["gateway_reachable"] = ping && ping->code == 0;
  }

  auto dns = host.run("resolvectl", {"query", "--legend=no", "--", std::string(kCheckHost)}, 8s);
  report["dns_ok"] = dns && dns->code == 0;

  auto nm = host.run("nmcli", {"networking", "connectivity", "check"}, 15s);
  report["nm_connectivity"] = nm && nm->code == 0 ? json(core::util::trim(nm->out)) : json();

  json http;
  // When the host cannot fetch, http_check stays null and the verdict rests on NetworkManager
  // alone.
  if (host.can_fetch()) {
    core::net::Request request;
    request.url = "http://" + std::string(kCheckHost) + "/";
    request.timeout = 8s;
    request.keep_body = false;
    auto r = host.fetch(request);
    // A transfer that got no reply still has its status, 000, and its time:
    // that is the answer.
    if (r.failure != core::net::Failure::Unavailable && r.failure != core::net::Failure::Refused)
      http = fmt::format("{:03} {:.6f}", r.status, r.seconds);
  }
  report["http_check"] = http;
  report["internet"] = internet_verdict(report["http_check"], report["nm_connectivity"]);
  report["checked"] = core::util::iso_from_epoch(host.wall_ms() / 1000);
  return report;
}

core::Envelope connectivity(const core::Host& host) {
  if (local_only()) return unsupported(kLocalOnlyReason);
  return modules::ok(connectivity_report(host));
}

}  // namespace network
