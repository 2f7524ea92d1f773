#pragma once
// Who is logged in now (logind through loginctl) and who logged in before
// (last and lastlog).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/users/host.hpp"

namespace users {

// A line of last worth keeping: not blank, not the closing "wtmp begins".
bool is_login_record_line(std::string_view line);
// {"from", "raw", "tty", "user"}: the first three words by position, null
// where the line runs out of words.
core::json login_record(std::string_view line);
// lastlog's lines without the first (the heading) and without the accounts
// that never logged in.
std::vector<std::string> lastlog_lines(std::string_view text);
// "users.logins" data from the two outputs; an absent output gives [].
core::json login_history_data(std::optional<std::string_view> last_output,
                              std::optional<std::string_view> lastlog_output);

// The "Key=value" lines of loginctl show-session as an object of texts.
core::json session_properties(std::string_view show_output);
// One session: the listing's members, the properties over them, "current".
core::json session_row(const core::json& element, const core::json& properties,
                       const std::optional<std::string>& session_id);

// The session rows, or an error whose message says why they are unknown
// (the runner's message, or "unexpected output" for JSON other than an array).
core::AppResult<core::json> read_sessions(const Host& host);

// "users.sessions": "partial" with "Sessions unknown: {}" and [] when the
// listing could not be read; an empty list means nobody is logged in.
core::Envelope sessions(const Host& host);
// "users.logins".
core::Envelope login_history(const core::Host& host);

}  // namespace users
