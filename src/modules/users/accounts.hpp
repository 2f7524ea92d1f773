#pragma once
// Users module. The account database is read from /etc/passwd, /etc/group and
// /etc/login.defs on every call (no cache), under a root folder so a fixture
// tree can stand in for the machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host.hpp"

namespace users {

struct PasswdEntry {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string full_name;
  std::string home;
  std::string shell;
};

struct GroupEntry {
  std::string name;
  uint32_t gid = 0;
  std::vector<std::string> members;
};

// Line parsers; nothing for a line with too few fields.
std::optional<PasswdEntry> parse_passwd_line(std::string_view line);
std::optional<GroupEntry> parse_group_line(std::string_view line);
// The value of the first line beginning with key, or the default.
uint32_t login_defs_number(std::string_view text, std::string_view key, uint32_t fallback);

// Why "etc/passwd" or "etc/group" (`rel`) of the host cannot be read, as
// "/etc/passwd cannot be read: Permission denied"; nothing when it can (or is
// simply absent). The entry readers below see such a file as empty: a list
// built on one is no answer.
std::optional<std::string> account_file_problem(std::string_view rel, const core::Host& host);

std::vector<PasswdEntry> passwd_entries(const core::Host& host);
std::vector<GroupEntry> group_entries(const core::Host& host);
std::pair<uint32_t, uint32_t> uid_range(const core::Host& host);
std::optional<PasswdEntry> find_user(std::string_view name, const core::Host& host);
bool user_exists(std::string_view name, const core::Host& host);
bool group_exists(std::string_view name, const core::Host& host);
std::vector<std::string> group_members(std::string_view name, const core::Host& host);
// Groups listing the name as a member, plus the account's primary group, in
// /etc/group order.
std::vector<std::string> user_groups(std::string_view name, const core::Host& host);

}  // namespace users
