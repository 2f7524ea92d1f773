#pragma once
// Who may act as administrator, read without administrator rights
// ("users.sudo", "security.sudo").
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace users {

// Members of sudo and admin as /etc/group lists them, whether sudoers.d
// exists and whether `user` is in a group named exactly sudo or admin.
// Always "partial": the rules themselves need administrator rights.
core::Envelope sudo_audit_for(const core::Host& host, const std::string& user);
core::Envelope sudo_audit(const core::Host& host);

}  // namespace users
