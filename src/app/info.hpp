#pragma once
// Reports about the application itself: version, first-run facts and the
// background agent's status. None of them fails.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/util/time.hpp"

namespace app {

// Both answer the whole reply envelope.
core::Envelope version(const core::Host& host);
core::Envelope first_run(const core::Host& host);
// {"journal_access", "admin"} of an account with these groups acting with
// this effective user id: root reads every journal and is the administrator.
core::json account_rights(const std::vector<std::string>& groups, uid_t euid);
// {"capabilities": the tool table, "os": the operating-system verdict}.
core::json capabilities(const core::Host& host);
// {agent_service, autostart, this_process_records_history}; not a query.
core::json agent_status(const core::Host& host);

// The newest record whose "ts" reads as RFC 3339 and is under a day old
// (future times count); null when none.
core::json previous_crash(const std::vector<core::json>& records, std::time_t now);
using core::util::parse_rfc3339;

// The "Version" of `package` in the text of dpkg's status file, as
// `dpkg-query -W -f='${Version}'` prints it ("" when its entry has none);
// null when the file has no entry for it.
core::json status_file_version(std::string_view status, std::string_view package);

}  // namespace app
