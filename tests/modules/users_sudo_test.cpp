// The sudo audit over a fixture /etc and over an empty root.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/users/sudo.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

std::filesystem::path sudo_etc_root() { return zorq_test::fixture("security/etc-root"); }

}  // namespace

TEST(UsersSudo, GroupsAndTheCurrentUser) {
  struct Case {
    const char* user;
    bool can;
  } cases[] = {{"alice", true}, {"bob", true} /* primary group 27 is sudo */, {"carol", true}, {"postgres", false},
               {"", false}, {"ghost", false}, {"root", true} /* in no group, yet root */};
  for (const auto& c : cases) {
    json r = users::sudo_audit_for(core::Host{.root = sudo_etc_root()}, c.user).value;
    EXPECT_EQ(r["_availability"], json::parse(R"J({"reason":"Detailed sudo rules (NOPASSWD etc.) require administrator access: 'Load sudo rules'.","status":"partial"})J"));
    EXPECT_EQ(r["data"]["sudo_group"], json::parse(R"J(["carol","alice"])J"));
    EXPECT_EQ(r["data"]["admin_group"], json::array());
    EXPECT_EQ(r["data"]["sudoers_d_present"], true);
    EXPECT_EQ(r["data"]["timestamp_timeout"], "default 15 min");
    EXPECT_EQ(r["data"]["can_current_user_sudo"], c.can) << c.user;
  }
  zorq_test::TempDir empty;
  json none = users::sudo_audit_for(core::Host{.root = empty.path}, "alice").value["data"];
  // No such groups: nothing to list, which is not an empty group.
  EXPECT_EQ(none, json::parse(R"J({"admin_group":null,"can_current_user_sudo":false,"sudo_group":null,"sudoers_d_present":false,"timestamp_timeout":"default 15 min"})J"));
}
