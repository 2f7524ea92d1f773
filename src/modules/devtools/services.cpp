/*
 * Combines systemd's view of known services with the listening sockets, and narrows socket and
 * process lists down to development work. databases() and ports() both start from
 * listening_rows(); ports() and processes() keep the rows that the filters in selections.hpp
 * accept. A failed source shows up as null fields or an empty list, not as an error reply.
 */
#include "modules/devtools/services.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/selections.hpp"
#include "modules/processes/table.hpp"
#include "modules/security/listening.hpp"

namespace devtools {
using core::json;

namespace {

// The limit holds for each service's call, not for the whole loop over them.
constexpr auto kSystemctlLimit = std::chrono::seconds(30);

// Anything but an array under "data" becomes an empty list, so callers can loop without checking.
json listening_rows(const core::Host& host) {
  json reply = security::listening(host).value;
  auto it = reply.find("data");
  return it != reply.end() && it->is_array() ? std::move(*it) : json::array();
}

// Port 0 means the service has none and never matches. A row whose port isn't a whole number
// yields an empty optional, which equals no port.
bool port_listening(uint16_t port, const json& listening) {
  if (port == 0) return false;
  for (const auto& row : listening)
    if (core::util::whole_number(core::util::member_or_null(row, "local_port")) == port) return true;
  return false;
}

}  // namespace

// The lines are taken by position: 0 load state, 1 active state, 2 unit file state. "loaded",
// "active", "enabled" give installed true, active "active" and enabled "enabled". Without output,
// installed is false and the other two are null.
json service_row(const DatabaseService& service, const std::optional<std::string_view>& show_output,
                 const json& listening) {
  std::vector<std::string_view> lines;
  if (show_output) lines = core::util::split_lines(*show_output);
  auto line = [&](size_t i) { return i < lines.size() ? json(std::string(lines[i])) : json(nullptr); };
  return {{"name", service.name},
          {"unit", service.unit},
          {"installed", !lines.empty() && lines[0] == "loaded"},
          {"active", line(1)},
          {"enabled", line(2)},
          {"port", service.port},
          {"port_listening", port_listening(service.port, listening)}};
}

core::Envelope databases(const core::Host& host) {
  // Read once before the loop, so every service is compared with the same list of sockets.
  const json listening = listening_rows(host);
  json rows = json::array();
  for (const auto& service : DATABASE_SERVICES) {
    auto out = host.run(
        "systemctl",
        {"show", "-p", "LoadState", "-p", "ActiveState", "-p", "UnitFileState", "--value", std::string(service.unit)},
        kSystemctlLimit);
    // The view points into `out`, which lives until the end of this pass; service_row copies the
    // lines it keeps. A nonzero exit code counts as no output.
    rows.push_back(service_row(
        service, out && out->code == 0 ? std::optional<std::string_view>(out->out) : std::nullopt, listening));
  }
  return core::envelope::ok(std::move(rows));
}

core::Envelope ports(const core::Host& host) {
  json rows = json::array();
  // The temporary array lives for the whole loop, so its rows can be moved out instead of copied.
  for (auto& row : listening_rows(host))
    if (is_dev_port(row)) rows.push_back(std::move(row));
  return core::envelope::ok(std::move(rows));
}

core::Envelope processes(const core::Host& host) {
  json rows = json::array();
  for (auto& row : processes::snapshot(host))
    if (is_dev_process(row)) rows.push_back(std::move(row));
  return core::envelope::ok(std::move(rows));
}

}  // namespace devtools
