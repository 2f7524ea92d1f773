#pragma once
// What is wrong with the machine now, what to do about it, and which repairs
// ran: the problem list of the Logs & Diagnostics page, its advice, and the
// repairs of the operation history.
#include <cstdint>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_box.hpp"
#include "core/json_fwd.hpp"

namespace core {
struct Host;
}

namespace diagnostics {

// journalctl with exactly `args` (30 s bound); the lines of its standard
// output, counted as they stream. Any failure of the run counts 0.
uint64_t journal_line_count(const core::Host& host, const std::vector<std::string>& args);

// The replies and counts issue detection reads, in the order it asks them.
struct IssueSources {
  core::JsonBox failed;           // reply of services::failed
  uint64_t boot_errors = 0;       // error-level lines this boot
  core::JsonBox storage_errors;   // reply of storage::errors
  uint64_t hardware_lines = 0;    // MCE/thermal kernel lines this boot
  uint64_t network_warnings = 0;  // NetworkManager warning lines this boot
  core::JsonBox failed_installs;  // reply of software::failed_installs
  core::JsonBox crashes;          // reply of logs::crashes
};
// The journalctl arguments of the three counts.
std::vector<std::string> boot_error_args();
std::vector<std::string> hardware_warning_args();
std::vector<std::string> network_warning_args();

// The Issue records {area, detail, severity, title} of the sources, in the
// sources' order; replies of any shape are read defensively.
core::json issues_from(const IssueSources& sources);
// Asks every source of the host afresh.
IssueSources gather_issue_sources(const core::Host& host);

// "logs.issues": {"issues", "checked"}; "partial" with the journal's reason
// when this user reads only their own journal, whose counts then miss the
// system's messages.
core::Envelope issues(const core::Host& host);

// The advice and repair action of one Issue: {issue, recommendation,
// repair_action, severity}.
core::json recommend_for_issue(const core::json& issue);
// "logs.recommendations": one per issue, in order, with the issues' availability.
core::Envelope recommendations(const core::Host& host);

// An operation-history entry whose "action" is one of the repair kinds.
bool is_repair_entry(const core::json& entry);
// "logs.repair_history": the repairs among the newest 1000 history entries.
core::json repair_history();

}  // namespace diagnostics
