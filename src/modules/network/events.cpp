#include "modules/network/events.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"

namespace network {
using core::json;

core::Envelope events(const core::Host& host) {
  auto r = host.run("journalctl",
                    {"-u", "NetworkManager", "-q", "--since", "-3d", "--no-pager", "-o", "json", "-n", "300", "-g",
                     "state change|connected|disconnected|DHCP|carrier|association|deactivat|activat"},
                    std::chrono::seconds(30));
  auto text = logs::journal_answer(host, r);
  // No events is news only where a journal was read: otherwise say why not.
  if (!text) return core::envelope::tool_failure(text.error(), json::array());
  return modules::ok(logs::journal_entries(*text));
}

}  // namespace network
