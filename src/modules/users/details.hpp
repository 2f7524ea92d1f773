#pragma once
// One account in depth: its passwd entry and groups, what AccountsService
// knows of it, and the running user's own password aging.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/users/host.hpp"

namespace users {

// The "data" member of every line of busctl --json output that parses (null
// for a line that is not an object or has none); lines that do not parse give
// nothing, so later values move up one place.
std::vector<core::json> json_data_lines(std::string_view text);
// The object path FindUserByName answered: the first element of "data".
std::optional<std::string> accounts_object_path(std::string_view find_output);
// {"account_type", "automatic_login", "language", "last_login", "locked",
// "password_mode", "system_account"} from the values of AccountType, Locked,
// PasswordMode, LoginTime, Email, Language, AutomaticLogin, SystemAccount
// taken by position; a missing position is null.
core::json accounts_service_view(const std::vector<core::json>& values);

// "users.details": "unsupported" with "Invalid user" or "No such user".
core::Envelope details(const Host& host, std::string_view name);

}  // namespace users
