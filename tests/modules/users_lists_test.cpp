#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "fake_tools.hpp"
#include "modules/users/lists.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
using zorq_test::FakeTools;

users::Host lists_team(const core::Host& machine, std::string user = "ann") {
  users::Host h;
  static_cast<core::Host&>(h) = machine;
  h.root = zorq_test::fixture("users/team");
  h.user = std::move(user);
  h.uid = 500;
  return h;
}

std::map<std::string, json> by_name(const json& rows) {
  std::map<std::string, json> out;
  for (const auto& r : rows) out[r["name"]] = r;
  return out;
}
}  // namespace

TEST(UsersList, RowsOfTheTeamFixture) {
  FakeTools tools{FakeTools::Reach::Host};
  tools.prints("loginctl", R"([{"session":"1","user":"ben"},{"session":"2","user":1000},"ann"])");
  tools.prints("passwd", "ann L 05/06/2024 0 99999 7 -1\n");
  auto env = users::list(lists_team(tools.host())).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  const json& rows = env["data"];
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"root", "daemon", "svc", "ann", "ben", "cat", "dan", "eve", "nobody"}));

  auto r = by_name(rows);
  // UID_MIN 500 from the fixture's login.defs; both ends count; 65534 never.
  for (auto [name, human] : std::map<std::string, bool>{
           {"svc", false}, {"ann", true}, {"dan", true}, {"nobody", false}, {"root", false}})
    EXPECT_EQ(r[name]["human"], human) << name;
  EXPECT_EQ(r["ann"]["full_name"], "Ann Admin");
  EXPECT_EQ(r["ann"]["groups"], json({"adm", "sudo", "ann"}));
  EXPECT_EQ(r["ann"]["admin"], true);
  EXPECT_EQ(r["cat"]["admin"], true);   // primary group sudo, not listed on its line
  EXPECT_EQ(r["cat"]["groups"], json({"sudo"}));
  EXPECT_EQ(r["eve"]["admin"], true);   // "admin" counts as well
  EXPECT_EQ(r["dan"]["admin"], false);  // wheel and "Sudo" do not
  EXPECT_EQ(r["cat"]["can_login"], true);  // empty shell
  EXPECT_EQ(r["ben"]["can_login"], false);
  EXPECT_EQ(r["dan"]["can_login"], false);
  EXPECT_EQ(r["ben"]["logged_in"], true);
  EXPECT_EQ(r["eve"]["logged_in"], false);  // a "user" that is not text matches nobody
  EXPECT_EQ(r["ann"]["logged_in"], false);
  EXPECT_EQ(r["ann"]["locked"], true);   // the running user only
  EXPECT_EQ(r["ben"]["locked"], nullptr);
  EXPECT_EQ(r["root"]["locked"], nullptr);
  EXPECT_EQ(tools.calls().find("passwd -S\n") != std::string::npos, true);
  EXPECT_EQ(rows[3].size(), 12u);
}

TEST(UsersList, LockedFromPasswdStatus) {
  struct Case {
    const char* out;
    bool locked;
  } cases[] = {{"ann L 2024 0 1 2 -1", true}, {"ann P 2024", false}, {"ann NP", false}, {"ann", false},
               {"", false}, {"ann l", false}};
  for (const auto& c : cases) EXPECT_EQ(users::locked_from_status(c.out), c.locked) << c.out;

  // passwd missing: null; a user with no passwd entry: null everywhere, passwd not run.
  FakeTools tools{FakeTools::Reach::Host};
  tools.prints("loginctl", "[]");
  EXPECT_EQ(by_name(users::list(lists_team(tools.host())).value["data"])["ann"]["locked"], nullptr);
  tools.prints("passwd", "x L\n");
  // Held first: a range over a member of the temporary would outlive it.
  const auto stranger = users::list(lists_team(tools.host(), "stranger"));
  for (const auto& row : stranger.value["data"]) EXPECT_EQ(row["locked"], nullptr);
  EXPECT_EQ(tools.calls().find("passwd"), std::string::npos);
}

TEST(UsersList, NoSessionsKnownMeansNobodyMarked) {
  FakeTools tools{FakeTools::Reach::Host};  // no loginctl at all
  auto env = users::list(lists_team(tools.host())).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  for (const auto& row : env["data"]) EXPECT_EQ(row["logged_in"], false);
  zorq_test::TempDir empty;
  users::Host h = lists_team(tools.host());
  h.root = empty.path;
  EXPECT_EQ(users::list(h).value["data"], json::array());
}

TEST(UsersGroups, RowsAndPrivilegedNames) {
  auto env = users::groups(lists_team(core::host())).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  auto r = by_name(env["data"]);
  ASSERT_EQ(env["data"].size(), 11u);
  EXPECT_EQ(r["sudo"], json({{"name", "sudo"}, {"gid", 27}, {"members", {"ann", "ben", "zed"}},
                             {"system", true}, {"privileged", true}}));
  EXPECT_EQ(r["Sudo"]["privileged"], false);
  EXPECT_EQ(r["wheel"]["privileged"], false);
  EXPECT_EQ(r["systemd-journal"]["privileged"], true);
  EXPECT_EQ(r["systemd-journal"]["system"], false);  // gid 1000: the bound is 1000, not UID_MIN
  EXPECT_EQ(r["ann"]["system"], true);               // gid 500 < 1000 though UID_MIN is 500
  EXPECT_EQ(r["nogroup"]["system"], false);
  EXPECT_EQ(r["lxd"]["members"], json::array());

  EXPECT_EQ(users::privileged_groups().size(), 11u);
  EXPECT_EQ(users::privileged_groups().front(), "sudo");
  EXPECT_EQ(users::privileged_groups().back(), "systemd-journal");
}

// A query row hands the users handlers the machine's host: they read its
// root and tools, with this program as the caller.
TEST(UsersHost, MadeFromTheMachinesHostWithThisProgramAsCaller) {
  zorq_test::ScopedEnv session("XDG_SESSION_ID", "c7");
  core::Host machine{.root = zorq_test::fixture("users/team")};
  machine.wall_ms = [] { return int64_t{42}; };
  const users::Host h = machine;
  EXPECT_EQ(h.root, machine.root);
  EXPECT_EQ(h.wall_ms(), 42);
  EXPECT_EQ(h.uid, static_cast<uint32_t>(::geteuid()));
  EXPECT_EQ(h.user, core::util::current_user());
  EXPECT_EQ(h.home, core::util::home_dir());
  EXPECT_EQ(h.session_id, "c7");
  // The handler itself takes the machine's host as it is.
  EXPECT_EQ(users::groups(machine).value["data"].size(), 11u);
}
