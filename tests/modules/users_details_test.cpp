/*
 * Checks how the details reply for one account is put together from the account files under the
 * host's root and from two tools, busctl and chage. The first test feeds literal text to the
 * helpers that read busctl output. The following ones install fake tools, call users::details on a
 * host rooted in the team fixture, and compare the reply. The fakes record their command lines, so
 * tools.calls() also shows which tools ran and in what order. The last tests cover refused names
 * and argument errors from app::query.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "app/query_table.hpp"
#include "modules/mod.hpp"
#include "modules/users/details.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
using zorq_test::FakeTools;

// The uid stays 500 whatever user is passed, so tests that vary the caller vary just the name.
users::Host team(const core::Host& machine, std::string user = "ann") {
  users::Host h;
  // Assigns the core::Host part alone. It has to come before root is set, or the machine's own
  // root would replace the fixture.
  static_cast<core::Host&>(h) = machine;
  h.root = zorq_test::fixture("users/team");
  h.user = std::move(user);
  h.uid = 500;
  return h;
}

const char* kFound = R"({"type":"o","data":["/org/freedesktop/Accounts/User500"]})";

// busctl answering FindUserByName and get-property from two files.
void fake_busctl(const FakeTools& tools, const std::string& find, const std::string& props) {
  // The replies go through files and cat, so the quotes inside the JSON need no escaping in the
  // shell script.
  zorq_test::write_file(tools.dir.path / "find.out", find);
  zorq_test::write_file(tools.dir.path / "props.out", props);
  // The verb is $2 because $1 is --json=short. Another verb matches no branch and prints nothing.
  tools.add("busctl", "case \"$2\" in call) cat '" + (tools.dir.path / "find.out").string() + "' ;; get-property) cat '" +
                          (tools.dir.path / "props.out").string() + "' ;; esac\n");
}
}  // namespace

TEST(UsersDetails, DataLinesAndPositions) {
  // Six lines give four values. Text that does not parse, the blank line included, is dropped,
  // while valid JSON without a "data" member keeps its place as null. The \r before the last
  // newline does no harm.
  auto values = users::json_data_lines(
      "{\"type\":\"i\",\"data\":1}\n"
      "garbage that does not parse\n"
      "[1,2]\n"
      "{\"type\":\"b\"}\n"
      "\n"
      "{\"type\":\"s\",\"data\":\"never\"}\r\n");
  EXPECT_EQ(values, (std::vector<json>{1, nullptr, nullptr, "never"}));

  // Eight positions give seven keys: the mail address at index 4 is taken in but not shown, so
  // language is read from index 5.
  json full = users::accounts_service_view({1, false, 0, 1715000000, "ann@example.com", "de_DE.UTF-8", true, false});
  EXPECT_EQ(full, json({{"account_type", "Administrator"}, {"locked", false}, {"password_mode", 0},
                        {"last_login", 1715000000}, {"language", "de_DE.UTF-8"}, {"automatic_login", true},
                        {"system_account", false}}));
  EXPECT_EQ(users::accounts_service_view({0})["account_type"], "Standard");
  EXPECT_EQ(users::accounts_service_view({7})["account_type"], "Standard");
  // The type matters as well as the value: the integers 0 and 7 give Standard, but the text "1"
  // and the float 1.0 give null.
  EXPECT_EQ(users::accounts_service_view({"1"})["account_type"], nullptr);
  EXPECT_EQ(users::accounts_service_view({1.0})["account_type"], nullptr);
  // Missing positions still produce their keys, so a reader can rely on all seven being there.
  json empty = users::accounts_service_view({});
  EXPECT_EQ(empty.size(), 7u);
  for (auto& [k, v] : empty.items()) EXPECT_TRUE(v.is_null()) << k;

  EXPECT_EQ(users::accounts_object_path(kFound), "/org/freedesktop/Accounts/User500");
  // In turn: no text, no JSON, an empty list, an element that is not text, data that is not a
  // list, and a top level that is not an object.
  for (const char* bad : {"", "not json", "{\"data\":[]}", "{\"data\":[5]}", "{\"data\":\"x\"}", "[\"/o\"]"})
    EXPECT_EQ(users::accounts_object_path(bad), std::nullopt) << bad;
}

TEST(UsersDetails, OwnAccountWithAccountServiceAndChage) {
  FakeTools tools{FakeTools::Reach::Host};
  // The Email line does not parse: the later values move up one place.
  fake_busctl(tools, kFound,
              "{\"type\":\"i\",\"data\":1}\n{\"type\":\"b\",\"data\":false}\n{\"type\":\"i\",\"data\":0}\n"
              "{\"type\":\"t\",\"data\":1715000000}\n{oops\n{\"type\":\"s\",\"data\":\"de_DE.UTF-8\"}\n"
              "{\"type\":\"b\",\"data\":true}\n{\"type\":\"b\",\"data\":false}\n");
  const std::string report = "Last password change\t\t\t\t\t: May 06, 2024\nPassword expires\t\t\t\t\t: never\n";
  tools.prints("chage", report);
  auto env = users::details(team(tools.host()), "ann").value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  const json& d = env["data"];
  EXPECT_EQ(d["name"], "ann");
  EXPECT_EQ(d["uid"], 500);
  EXPECT_EQ(d["full_name"], "Ann Admin");
  EXPECT_EQ(d["groups"], json({"adm", "sudo", "ann"}));
  EXPECT_EQ(d["home_size_hint"], "See Users → Disk usage");
  // The chage report is passed on unchanged, tabs and final newline included.
  EXPECT_EQ(d["password_expiry"], report);
  EXPECT_EQ(d["password_expiry_note"], nullptr);
  EXPECT_EQ(d["accounts_service"]["account_type"], "Administrator");
  EXPECT_EQ(d["accounts_service"]["last_login"], 1715000000);
  EXPECT_EQ(d["accounts_service"]["language"], true);          // shifted: AutomaticLogin's value
  EXPECT_EQ(d["accounts_service"]["automatic_login"], false);  // shifted: SystemAccount's value
  // Seven parsed values for eight positions leave index 7 without one.
  EXPECT_EQ(d["accounts_service"]["system_account"], nullptr);
  EXPECT_EQ(d.size(), 11u);
  // The exact text fixes the order too: the object path in the second command comes from the first
  // reply. The order of the property names decides which position the view reads for each key.
  EXPECT_EQ(tools.calls(),
            "busctl --json=short call org.freedesktop.Accounts /org/freedesktop/Accounts org.freedesktop.Accounts "
            "FindUserByName s ann\n"
            "busctl --json=short get-property org.freedesktop.Accounts /org/freedesktop/Accounts/User500 "
            "org.freedesktop.Accounts.User AccountType Locked PasswordMode LoginTime Email Language "
            "AutomaticLogin SystemAccount\n"
            "chage -l ann\n");
}

TEST(UsersDetails, OtherAccountsAndFailingTools) {
  const std::string note = "Other users' password aging needs administrator access ('Load password aging').";
  {
    FakeTools tools{FakeTools::Reach::Host};
    fake_busctl(tools, "", "");  // the service answered FindUserByName with an error
    tools.prints("chage", "report");
    auto d = users::details(team(tools.host()), "ben").value["data"];
    EXPECT_EQ(d["accounts_service"], nullptr);
    EXPECT_EQ(d["password_expiry"], nullptr);  // never asked for another account
    EXPECT_EQ(d["password_expiry_note"], note);
    // The fake chage was ready to answer, so its absence from the record shows that it was not
    // run, rather than that it failed.
    EXPECT_EQ(tools.calls().find("chage"), std::string::npos);
    EXPECT_EQ(tools.calls().find("get-property"), std::string::npos);
  }
  {
    FakeTools tools{FakeTools::Reach::Host};
    // The object path is found this time, so the view is an object whose fields are null. Without
    // a path, as above, the whole view is null.
    fake_busctl(tools, kFound, "complete garbage\n");
    // Exit status 1 makes the printed text count as no report, and the note takes its place.
    tools.prints("chage", "chage: permission denied\n", 1);
    auto d = users::details(team(tools.host()), "ann").value["data"];
    EXPECT_EQ(d["accounts_service"]["account_type"], nullptr);  // asked, nothing at any position
    EXPECT_EQ(d["password_expiry"], nullptr);
    EXPECT_EQ(d["password_expiry_note"], note);
  }
  // With no fake tool added, the account files alone are enough for an available reply.
  FakeTools none{FakeTools::Reach::Host};
  auto env = users::details(team(none.host()), "ann").value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  EXPECT_EQ(env["data"]["accounts_service"], nullptr);
}

TEST(UsersDetails, BadNamesNeverReachATool) {
  FakeTools tools{FakeTools::Reach::Host};
  fake_busctl(tools, kFound, "");
  tools.prints("chage", "x");
  // 33 letters is one over the limit. The name with a NUL inside needs its length given, or the
  // string would end at "ro" and be a valid name.
  const std::string cases[] = {"",    "Root", std::string(33, 'a'), "a b", "-x", "../x", std::string("ro\0ot", 5),
                               "ANN", "ann\n"};
  for (const auto& name : cases) {
    // The caller carries the same bad name, so the refusal cannot come from asking about somebody
    // else.
    auto env = users::details(team(tools.host(), name), name).value;
    EXPECT_EQ(env["_availability"], json({{"status", "unsupported"}, {"reason", "Invalid user"}})) << name;
    EXPECT_EQ(env["data"], nullptr);
  }
  // Valid but unknown; and an upper-case name that the passwd file does hold.
  EXPECT_EQ(users::details(team(tools.host()), "nosuchuser1").value["_availability"]["reason"], "No such user");
  zorq_test::TempDir root;
  zorq_test::write_file(root.path / "etc/passwd", "Root:x:0:0::/root:/bin/sh\n");
  users::Host h = team(tools.host(), "Root");
  h.root = root.path;
  // The form of the name is judged ahead of the lookup: the entry exists, yet the answer is not
  // about the account.
  EXPECT_EQ(users::details(h, "Root").value["_availability"]["reason"], "Invalid user");
  EXPECT_EQ(tools.calls(), "");
  // 32 characters are still a name.
  EXPECT_EQ(users::details(team(tools.host()), std::string(32, 'a')).value["_availability"]["reason"], "No such user");
}

TEST(UsersDetails, RegistryNeedsTheName) {
  // A missing or mistyped argument is an error of the query itself, unlike a badly formed name,
  // which gets an unsupported reply.
  auto r = app::query("users.details", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing argument 'name'");
  auto r2 = app::query("users.details", {{"name", 33}});
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message, "argument 'name' must be a string (got integer)");
  auto r3 = app::query("users.ownership", json::object());
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().message, "missing argument 'path'");
}
