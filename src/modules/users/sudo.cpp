/*
 * Reports whether a user can probably use sudo, from the account and group data and the presence
 * of sudoers.d. sudo_audit asks for the host's own user, while sudo_audit_for takes any name; an
 * empty name skips the lookups and gives false.
 */
#include "modules/users/sudo.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "modules/users/accounts.hpp"
#include "modules/users/lists.hpp"

namespace users {

using core::json;

core::Envelope sudo_audit_for(const core::Host& host, const std::string& user) {
  struct stat st{};
  // stat needs no read right on the folder itself, so this works for an ordinary user.
  const bool sudoers_d = ::stat((host.path("/etc/sudoers.d")).c_str(), &st) == 0;
  bool can_sudo = false;
  if (!user.empty()) {
    // Root needs no group to act as root.
    auto entry = find_user(user, host);
    // The test is on uid 0, not on the name "root"; an unknown user stays false here.
    can_sudo = entry && entry->uid == 0;
    // Once true the value stays true, so root keeps it whatever groups follow.
    for (const auto& g : user_groups(user, host)) can_sudo = can_sudo || g == "sudo" || g == "admin";
  }
  // A group that is not there has no members to list: null, not [].
  auto members = [&](std::string_view group) {
    return group_exists(group, host) ? json(group_members(group, host)) : json(nullptr);
  };
  json data = {{"admin_group", members("admin")},
               {"can_current_user_sudo", can_sudo},
               {"sudo_group", members("sudo")},
               {"sudoers_d_present", sudoers_d},
               {"timestamp_timeout", "default 15 min"}};
  return core::envelope::avail(core::envelope::Status::Partial,
                               "Detailed sudo rules (NOPASSWD etc.) require administrator access: 'Load sudo rules'.",
                               std::move(data));
}

core::Envelope sudo_audit(const core::Host& host) { return sudo_audit_for(host, host.user_name()); }

}  // namespace users
