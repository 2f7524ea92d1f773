#pragma once
// Who may act as administrator, read without administrator rights: the sudo
// audit ("security.sudo", "users.sudo") and the account audit
// ("security.users").
#include <filesystem>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// Members of sudo and admin as /etc/group lists them, whether sudoers.d
// exists and whether `user` is in a group named exactly sudo or admin.
// Always "partial": the rules themselves need administrator rights.
core::Envelope sudo_audit_for(const core::Host& host, const std::string& user);
core::Envelope sudo_audit(const core::Host& host);

// Findings over the rows of a "users.list" reply (anything else gives none):
// a second uid 0, administrators, system accounts with a login shell.
core::json user_audit_data(const core::json& users_reply);
core::Envelope user_audit(const core::Host& host);

}  // namespace security
