#include "modules/network/events.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/text.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

json event_rows(std::string_view text) {
  json rows = json::array();
  for (auto line : core::util::split_lines(text)) {
    auto record = core::json_io::parse(line);
    if (record) rows.push_back(logs::journal_entry(*record));
  }
  return rows;
}

core::Envelope events() {
  auto r = core::exec::run("journalctl",
                           {"-u", "NetworkManager", "-q", "--since", "-3d", "--no-pager", "-o", "json", "-n", "300",
                            "-g", "state change|connected|disconnected|DHCP|carrier|association|deactivat|activat"},
                           std::chrono::seconds(30));
  return modules::ok(event_rows(r ? std::string_view(r->stdout) : std::string_view()));
}

}  // namespace network
