#pragma once
// Short advice on the account setup.
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/users/host.hpp"

namespace users {

// Whether GDM's custom.conf turns automatic login on: the first line that is
// exactly "AutomaticLoginEnable=true" or "AutomaticLoginEnable = true" once
// trimmed; any other spelling does not count.
bool automatic_login_enabled(std::string_view custom_conf);

// "users.recommendations": [{"severity", "text"}]. Accounts are advised for
// review only when the session list could be read.
core::Envelope recommendations(const Host& host);

}  // namespace users
