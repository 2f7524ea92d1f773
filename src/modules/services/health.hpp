#pragma once
// The services as a whole: failed units of both managers, their timers, and
// the system services that use the most memory or CPU.
#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// {unit, description, user, result, recent_errors} of one record of
// systemctl's failed-unit list: the show output of Result, ExecMainStatus
// and InactiveEnterTimestamp, and the unit's newest warnings of the journal.
core::json failed_unit(const core::Host& host, const core::json& record, bool user);
// The system manager's failed units, then the user manager's.
core::Envelope failed(const core::Host& host);
// The same list and envelope with only {unit, user} in each row: the two
// listings, without the show and journal reads of each failed unit.
core::Envelope failed_units(const core::Host& host);

// Both managers' timers (the system's first), each with "user".
core::json timer_rows(const core::json& system, const core::json& user);
core::Envelope timers(const core::Host& host);

// The row filters of the heavy ranking: "memory" a whole number above 0;
// above 500,000,000 bytes or above 5 % average CPU since boot.
bool has_memory(const core::json& row);
bool is_heavy(const core::json& row);
// {top, excessive, threshold} of service rows (any shape), the CPU averaged
// over `uptime_secs` (at least 1).
core::json heavy_report(const core::json& rows, double uptime_secs);
core::Envelope heavy(const core::Host& host);

}  // namespace services
