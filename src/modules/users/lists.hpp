#pragma once
// Every account and every group, with what makes each one matter.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/users/accounts.hpp"
#include "modules/users/host.hpp"

namespace users {

// Groups whose members hold administrator or root-equivalent power.
inline constexpr std::array<std::string_view, 11> kPrivilegedGroups = {
    "sudo", "adm", "docker", "lxd", "libvirt", "disk", "shadow", "root", "kvm", "admin", "systemd-journal"};
std::span<const std::string_view> privileged_groups();

// passwd -S of the calling user: locked when its second word is "L".
bool locked_from_status(std::string_view passwd_status);

// {"admin", "can_login", "full_name", "gid", "groups", "home", "human",
// "locked", "logged_in", "name", "shell", "uid"}; logged in when a session
// object's "user" is the account's name.
core::json user_row(const PasswdEntry& entry, std::pair<uint32_t, uint32_t> uid_range,
                    const std::vector<std::string>& groups, const core::json& sessions,
                    std::optional<bool> locked);
// {"gid", "members", "name", "privileged", "system"}.
core::json group_row(const GroupEntry& group);

// The rows of "users.list" against a session list (an array, else nobody).
core::json list_rows(const Host& host, const core::json& sessions);

core::Envelope list(const Host& host);
core::Envelope groups(const Host& host);

}  // namespace users
