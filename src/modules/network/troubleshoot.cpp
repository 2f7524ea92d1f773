/*
 * Turns separate reports into an ordered list of pass or fail steps and one sentence of advice.
 * troubleshoot_with gathers the inputs and troubleshoot_steps judges them without running
 * anything, so the verdict depends on its arguments alone. Missing or oddly typed members read as
 * null, false or 0 instead of throwing. The steps go from the adapter outwards, and that order
 * matters because the diagnosis comes from the first failure.
 */
#include "modules/network/troubleshoot.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/network/connectivity.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/wifi.hpp"

namespace network {
using core::json;
using core::util::member_or_null;

namespace {

// A missing or null member is not true, so a check without a result counts as failed.
bool is_true(const json& v) { return v.is_boolean() && v.get<bool>(); }

std::string text_or(const json& v, std::string_view fallback) {
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

uint64_t counter(const json& v) { return core::util::whole_number(v).value_or(0); }

// The diagnosis loop reads "pass" as a bool and "step" and "fix" as strings without checking, so a
// step should be built here rather than by hand.
json step(std::string_view title, bool pass, std::string detail, std::string_view fix) {
  return {{"step", title}, {"pass", pass}, {"detail", std::move(detail)}, {"fix", fix}};
}

// Returns a reference into the argument or to the static empty array, so the argument must outlive
// its use.
const json& interface_rows(const json& interfaces_data) {
  static const json empty = json::array();
  const json& rows = member_or_null(interfaces_data, "interfaces");
  return rows.is_array() ? rows : empty;
}

}  // namespace

std::vector<std::string> connected_adapters(const json& rows) {
  std::vector<std::string> names;
  if (!rows.is_array()) return names;
  for (const auto& row : rows) {
    const json& name = member_or_null(row, "name");
    const json& ipv4 = member_or_null(row, "ipv4");
    if (name.is_string() && name != "lo" && member_or_null(row, "state") == "UP" && ipv4.is_array() && !ipv4.empty())
      names.push_back(name.get<std::string>());
  }
  return names;
}

uint64_t interface_error_total(const json& rows) {
  uint64_t total = 0;
  if (!rows.is_array()) return total;
  // Loopback and adapters that are down are counted as well, unlike in connected_adapters.
  for (const auto& row : rows)
    total += counter(member_or_null(row, "rx_errors")) + counter(member_or_null(row, "tx_errors"));
  return total;
}

json troubleshoot_steps(const json& interfaces_data, std::string_view radio, const json& connectivity_data,
                        const json& wifi_data) {
  const json& rows = interface_rows(interfaces_data);
  json steps = json::array();

  const auto adapters = connected_adapters(rows);
  steps.push_back(step("Network adapter connected with an IP address", !adapters.empty(),
                       adapters.empty() ? "No connected adapter has an IPv4 address" : fmt::format("{}", fmt::join(adapters, ", ")),
                       "Check the cable or connect to Wi-Fi; make sure Wi-Fi radio is on (Network → Wi-Fi)."));
  // Added only when the radio is known to be off. An empty text, from a failed nmcli run, adds no
  // step and so no false alarm.
  if (radio == "disabled") steps.push_back(step("Wi-Fi radio", false, "Wi-Fi is turned off", "Turn Wi-Fi on."));

  const json& c = connectivity_data;
  steps.push_back(step("Default gateway (router) reachable", is_true(member_or_null(c, "gateway_reachable")),
                       "Gateway " + text_or(member_or_null(c, "gateway"), "none"),
                       "Restart the router or reconnect; check you are on the right network."));
  steps.push_back(step("DNS resolution works", is_true(member_or_null(c, "dns_ok")),
                       "Resolving " + std::string(kCheckHost),
                       "Set DNS servers (e.g. 1.1.1.1, 9.9.9.9) on the connection, or restart systemd-resolved."));
  steps.push_back(step("Internet reachable over HTTP", is_true(member_or_null(c, "internet")),
                       "NetworkManager: " + text_or(member_or_null(c, "nm_connectivity"), "?"),
                       "If gateway and DNS work but this fails, a captive portal or proxy may require sign-in."));

  const uint64_t errors = interface_error_total(rows);
  // The limit is for all interfaces together: 60 errors on one and 40 on another make 100 and
  // fail, while 99 pass.
  steps.push_back(step("Interface error counters", errors < 100, fmt::format("{} rx/tx errors since boot", errors),
                       "High error counts suggest a bad cable, weak Wi-Fi signal or driver issue."));

  const json& current = member_or_null(wifi_data, "current");
  // Without a current Wi-Fi connection the step is left out, so a wired machine does not fail it.
  if (current.is_object()) {
    const uint64_t signal = counter(member_or_null(current, "signal"));
    // 40 passes and 39 fails; a signal that cannot be read counts as 0 and fails too.
    steps.push_back(step("Wi-Fi signal strength", signal >= 40,
                         fmt::format("{}% on channel {}", signal, core::json_io::dump_compact(member_or_null(current, "channel"))),
                         "Move closer to the router or switch to the 5 GHz band."));
  }

  std::string diagnosis = "All checks passed";
  // Later failures often follow from the first: with the gateway and DNS both failing, only the
  // gateway is named, as DNS cannot be judged until it works.
  for (const auto& s : steps)
    if (!s["pass"].get<bool>()) {
      diagnosis = fmt::format("First failing step: {}. Suggested fix: {}", s["step"].get<std::string>(),
                              s["fix"].get<std::string>());
      break;
    }
  // The diagnosis already holds copies of the texts, so moving the steps away here does not affect
  // it.
  return {{"steps", std::move(steps)}, {"diagnosis", std::move(diagnosis)}};
}

core::Envelope troubleshoot_with(const core::Host& host, const TroubleshootSources& sources) {
  if (local_only()) return unsupported(kLocalOnlyReason);
  const json ifaces = sources.interfaces().value;
  auto radio_run = host.run("nmcli", {"radio", "wifi"}, std::chrono::seconds(30));
  // A run that failed or exited with an error gives an empty text, which the steps treat as
  // unknown. Trimming removes the newline that would keep the output from equalling "disabled".
  const std::string radio = radio_run && radio_run->code == 0 ? core::util::trim(radio_run->out) : std::string();
  const json conn = connectivity_report(host);
  const json wifi_reply = sources.wifi().value;
  // The interfaces and Wi-Fi replies are envelopes, so their "data" is taken out; the connectivity
  // report is passed as it is. Both replies are named locals because the arguments may refer into
  // them.
  return modules::ok(troubleshoot_steps(member_or_null(ifaces, "data"), radio, conn, member_or_null(wifi_reply, "data")));
}

core::Envelope troubleshoot(const core::Host& host) {
  // The lambdas hold host by reference, which is enough because they are called before this
  // function returns.
  return troubleshoot_with(host, {[&host] { return interfaces(host); }, [&host] { return wifi(host); }});
}

}  // namespace network
