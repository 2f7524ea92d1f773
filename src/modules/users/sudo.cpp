#include "modules/users/sudo.hpp"

#include <nlohmann/json.hpp>

#include "modules/security/accounts.hpp"

namespace users {

core::Envelope sudo_config() { return security::sudo_audit(); }

}  // namespace users
