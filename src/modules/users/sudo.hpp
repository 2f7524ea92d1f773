#pragma once
// "users.sudo": the sudo audit as the users page shows it, the same reply as
// "security.sudo".
#include "core/envelope.hpp"

namespace users {

core::Envelope sudo_config();

}  // namespace users
