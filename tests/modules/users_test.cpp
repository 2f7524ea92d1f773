/*
 * Checks the readers of user accounts, groups and login limits against a fixture tree and, in the
 * last test, a temporary directory. Each lookup takes a core::Host whose root says where the files
 * are found, so the results do not depend on the accounts of the machine running the tests. Only
 * login_defs_number takes its text directly, which lets one table cover its parsing rules.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/users/accounts.hpp"
#include "support/fixtures.hpp"

namespace {
const std::filesystem::path kRoot = zorq_test::fixture("users/basic");
using V = std::vector<std::string>;
}  // namespace

TEST(UsersAccounts, PasswdEntriesFollowTheFieldRules) {
  auto all = users::passwd_entries(core::Host{.root = kRoot});
  std::vector<std::string> names;
  for (const auto& e : all) names.push_back(e.name);
  // Comments, blanks and the six-field line are skipped; eight fields read from the first seven.
  EXPECT_EQ(names, (V{"root", "alice", "eight", "broken", "big", "bob"}));

  auto alice = users::find_user("alice", core::Host{.root = kRoot});
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->uid, 1001u);
  EXPECT_EQ(alice->full_name, "Alice Liddell");
  EXPECT_EQ(alice->home, "/home/alice");
  EXPECT_EQ(alice->shell, "/bin/bash");

  auto eight = users::find_user("eight", core::Host{.root = kRoot});
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->shell, "/bin/zsh");
  EXPECT_EQ(eight->full_name, "");

  // A number that cannot be read does not drop the entry: the field becomes 0 and the other fields
  // are kept.
  auto broken = users::find_user("broken", core::Host{.root = kRoot});
  EXPECT_EQ(broken->uid, 0u);
  EXPECT_EQ(broken->gid, 1004u);  // a leading "+" reads
  auto big = users::find_user("big", core::Host{.root = kRoot});
  EXPECT_EQ(big->uid, 0u);  // above 32 bits
  EXPECT_EQ(big->gid, 0u);  // a sign

  EXPECT_FALSE(users::find_user("Alice", core::Host{.root = kRoot}));
  EXPECT_FALSE(users::user_exists("short", core::Host{.root = kRoot}));
  EXPECT_TRUE(users::user_exists("bob", core::Host{.root = kRoot}));
}

TEST(UsersAccounts, GroupsAndMembership) {
  auto groups = users::group_entries(core::Host{.root = kRoot});
  ASSERT_EQ(groups.size(), 7u);  // "short:x" is skipped
  EXPECT_EQ(groups[0].name, "root");
  EXPECT_TRUE(groups[0].members.empty());  // "\r" before the line feed removed
  // Only the group's own member list is read here. "alice" exists as a group but lists nobody, so
  // it gives the same empty answer as "nosuch"; group_exists tells the two apart.
  EXPECT_EQ(users::group_members("systemd-journal", core::Host{.root = kRoot}), (V{"bob", "carol"}));
  EXPECT_EQ(users::group_members("nosuch", core::Host{.root = kRoot}), V{});
  EXPECT_EQ(users::group_members("alice", core::Host{.root = kRoot}), V{});
  EXPECT_TRUE(users::group_exists("docker", core::Host{.root = kRoot}));
  EXPECT_FALSE(users::group_exists("Docker", core::Host{.root = kRoot}));

  // Member lists plus the primary group, in file order, each once.
  EXPECT_EQ(users::user_groups("alice", core::Host{.root = kRoot}), (V{"adm", "alice", "docker"}));
  EXPECT_EQ(users::user_groups("bob", core::Host{.root = kRoot}), (V{"sudo", "systemd-journal", "bob"}));
  // No passwd entry: member lists only.
  EXPECT_EQ(users::user_groups("carol", core::Host{.root = kRoot}), (V{"systemd-journal", "docker"}));
  EXPECT_EQ(users::user_groups("nobody-here", core::Host{.root = kRoot}), V{});
}

TEST(UsersAccounts, LoginDefsNumbers) {
  struct Case {
    const char* text;
    uint32_t min, max;
  };
  // The first line that starts with the key decides: 500 wins over 2000, and "UID_MINIMUM 7" hides
  // the "UID_MIN 7" after it. Commented or indented lines do not count. A value with trailing
  // text, a minus sign or more than 32 bits gives the fallback, while "+7" reads as 7.
  const std::vector<Case> cases = {
      {"UID_MIN 500\nUID_MIN 2000\n", 500, 60000},
      {"#UID_MIN 10\n  UID_MIN 20\n", 1000, 60000},
      {"UID_MAX 50000 # comment\n", 1000, 60000},
      {"UID_MAX\t\t50000\n", 1000, 50000},
      {"UID_MINIMUM 7\nUID_MIN 7\n", 1000, 60000},
      {"UID_MIN -5\nUID_MAX +7\n", 1000, 7},
      {"UID_MIN 99999999999\n", 1000, 60000},
      {"", 1000, 60000},
  };
  for (const auto& c : cases) {
    // Both keys are asked of each text, so a row that sets only one also shows the other returning
    // its fallback.
    EXPECT_EQ(users::login_defs_number(c.text, "UID_MIN", 1000), c.min) << c.text;
    EXPECT_EQ(users::login_defs_number(c.text, "UID_MAX", 60000), c.max) << c.text;
  }
  EXPECT_EQ(users::uid_range(core::Host{.root = kRoot}), std::make_pair(500u, 60000u));
}

TEST(UsersAccounts, UnreadableFilesReadAsEmpty) {
  zorq_test::TempDir dir;
  EXPECT_TRUE(users::passwd_entries(core::Host{.root = dir.path}).empty());
  EXPECT_EQ(users::uid_range(core::Host{.root = dir.path}), std::make_pair(1000u, 60000u));
  // Two bytes that are not valid UTF-8 in the second line make the whole file read as empty, so
  // even the well-formed alice entry is lost. The group file is still read, and without a passwd
  // entry alice keeps only "adm" from its member list.
  zorq_test::write_file(dir.path / "etc/passwd", "alice:x:1001:1001:A:/home/alice:/bin/sh\nbad:\xff\xfe:1:1:::\n");
  zorq_test::write_file(dir.path / "etc/group", "adm:x:4:alice\n");
  EXPECT_TRUE(users::passwd_entries(core::Host{.root = dir.path}).empty());
  EXPECT_EQ(users::user_groups("alice", core::Host{.root = dir.path}), V{"adm"});
}
