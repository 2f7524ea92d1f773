#pragma once
// The security-relevant history of the machine: five journal excerpts
// ("security.events") and recent and failed logins ("security.logins").
// An account that may not read every journal gets what journalctl shows it,
// marked "partial".
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// The five excerpts: {name, journalctl arguments}, in reading order.
struct JournalExcerpt {
  const char* name;
  std::vector<std::string> args;
};
std::vector<JournalExcerpt> event_excerpts();
// journalctl arguments of the failed logins of the last 30 days.
std::vector<std::string> failed_login_args();

// `all_journals` false: "partial" with the journal's own-logs reason.
core::Envelope events_reply(core::json data, bool all_journals);
core::Envelope logins_reply(core::json data, bool all_journals);

core::Envelope events(const core::Host& host);
core::Envelope logins(const core::Host& host);

}  // namespace security
