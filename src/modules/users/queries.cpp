#include "modules/users/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/users/advice.hpp"
#include "modules/users/details.hpp"
#include "modules/users/lists.hpp"
#include "modules/users/ownership.hpp"
#include "modules/users/sessions.hpp"
#include "modules/users/sudo.hpp"
#include "modules/users/usage.hpp"

namespace users {
namespace {
using modules::adapt;
namespace arg = modules::arg;

// A handler asked about this program on this machine.
template <core::Envelope (*F)(const Host&)>
core::Envelope here() {
  return F(Host::current());
}
core::Envelope details_here(std::string_view name) { return details(name, Host::current()); }
core::Envelope ownership_here(std::string_view path) { return ownership(path, Host::current()); }

constexpr modules::QueryRow kRows[] = {
    {"users.list", adapt<&here<&list>>()},
    {"users.groups", adapt<&here<&groups>>()},
    {"users.sessions", adapt<&here<&sessions>>()},
    {"users.logins", adapt<&login_history>()},
    {"users.details", adapt<&details_here>(arg::text("name"))},
    {"users.resources", adapt<&resources>()},
    {"users.disk", adapt<&here<&disk_usage>>()},
    {"users.ownership", adapt<&ownership_here>(arg::text("path"))},
    {"users.recommendations", adapt<&here<&recommendations>>()},
    {"users.sudo", adapt<&sudo_config>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace users
