/*
 * Ties each "users.*" query name to the function that answers it, in one constant table handed out
 * as a span. adapt gives functions with different parameters a common row form, and each row is a
 * read.
 */
#include "modules/users/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/users/advice.hpp"
#include "modules/users/details.hpp"
#include "modules/users/lists.hpp"
#include "modules/users/sessions.hpp"
#include "modules/users/sudo.hpp"

namespace users {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"users.list", adapt<&list>(), Api::read},
    {"users.groups", adapt<&groups>(), Api::read},
    {"users.sessions", adapt<&sessions>(), Api::read},
    {"users.logins", adapt<&login_history>(), Api::read},
    {"users.details", adapt<&details>(arg::text<"name">), Api::read},
    {"users.recommendations", adapt<&recommendations>(), Api::read},
    {"users.sudo", adapt<&sudo_audit>(), Api::read},
};

}  // namespace

// The rows have static storage, so the span stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace users
