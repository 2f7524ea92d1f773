#include "modules/network/events.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

core::Envelope events() {
  auto r = core::exec::run("journalctl",
                           {"-u", "NetworkManager", "-q", "--since", "-3d", "--no-pager", "-o", "json", "-n", "300",
                            "-g", "state change|connected|disconnected|DHCP|carrier|association|deactivat|activat"},
                           std::chrono::seconds(30));
  return modules::ok(logs::journal_entries(r ? std::string_view(r->stdout) : std::string_view()));
}

}  // namespace network
