#pragma once
// The account audit ("security.users").
#include <filesystem>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Findings over the rows of a "users.list" reply (anything else gives none):
// a second uid 0, administrators, system accounts with a login shell.
core::json user_audit_data(const core::json& users_reply);
core::Envelope user_audit(const core::Host& host);

}  // namespace security
