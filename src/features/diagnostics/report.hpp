#pragma once
// The plain-text report a user pastes into a support request: host, uptime,
// the detected issues and the failed units, secrets masked.
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace diagnostics {

// "- [severity] area: title"; a missing or non-text field is empty.
std::string issue_line(const core::json& issue);
// "- unit".
std::string failed_unit_line(const core::json& row);

// The report text (not yet redacted) from the overview's data, the issue
// list and the failed-unit list, generated at `now`.
std::string report_text(const core::json& overview_data, const core::json& issues, const core::json& failed_units,
                        std::string_view now);

// "logs.report": {"text": redacted text, "issues": the issue list}, with
// the availability of the issue detection it rests on.
core::Envelope report(const core::Host& host);

}  // namespace diagnostics
