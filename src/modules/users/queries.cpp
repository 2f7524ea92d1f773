#include "modules/users/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/row.hpp"
#include "modules/users/advice.hpp"
#include "modules/users/details.hpp"
#include "modules/users/lists.hpp"
#include "modules/users/sessions.hpp"

namespace users {
namespace {
using modules::adapt;
using modules::Api;
namespace arg = modules::arg;

// A handler asked about this program on this machine.
template <core::Envelope (*F)(const Host&)>
core::Envelope here() {
  return F(Host::current());
}
core::Envelope details_here(std::string_view name) { return details(name, Host::current()); }

constexpr modules::QueryRow kRows[] = {
    {"users.list", adapt<&here<&list>>(), Api::read},
    {"users.groups", adapt<&here<&groups>>(), Api::read},
    {"users.sessions", adapt<&here<&sessions>>(), Api::read},
    {"users.logins", adapt<&login_history>(), Api::read},
    {"users.details", adapt<&details_here>(arg::text<"name">), Api::read},
    {"users.recommendations", adapt<&here<&recommendations>>(), Api::read},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace users
