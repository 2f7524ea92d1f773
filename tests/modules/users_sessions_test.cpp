/*
 * Checks how login history and login sessions become JSON, both by calling the line and row
 * functions directly and by running the full handlers against scripted copies of last and
 * loginctl. A FakeTools object supplies those programs and logs the command lines they receive, so
 * a handler test can compare the resulting data and the exact calls. The session handler tests
 * wrap its host in a users::Host whose optional session id decides which row is marked current.
 * Failure cases check that unknown sessions are reported apart from an empty list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "modules/users/sessions.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
using zorq_test::FakeTools;

// The base-class assignment copies what tools.host() set up. It must come before root is set, or
// the copy would overwrite the fixture path. The id stays optional so that a test can pass no id
// at all, which is not the same as an empty one.
users::Host host_with_session(const core::Host& machine, std::optional<std::string> id) {
  users::Host h;
  static_cast<core::Host&>(h) = machine;
  h.root = zorq_test::fixture("users/team");
  h.user = "ann";
  h.uid = 500;
  h.session_id = std::move(id);
  return h;
}

// The first element already has a "Type", so a test can see the "wayland" from show-session
// replace "listed". The second has a null seat, which must reach the row unchanged.
const char* kTwoSessions = R"([
 {"session":"3","uid":500,"user":"ann","seat":"seat0","tty":"tty2","Type":"listed"},
 {"session":"c7","uid":0,"user":"root","seat":null,"tty":"pts/1"}
])";

// show-session prints per session; "c7" fails.
const char* kShowSession = R"(case "$2" in
3) printf 'Type=wayland\nRemote=no\nRemoteHost=\nState=active\nTimestamp=Mon 2024-05-06 09:00:01 CEST\nClass=user\nDesktop=ubuntu:GNOME\nnot a property\n' ;;
*) echo "Failed to get session" >&2; exit 1 ;;
esac
)";
}  // namespace

// Words are split at runs of blanks and taken by position. A missing word becomes null, not an
// empty string: "root     pts/1" gives a user and a tty but a null from.
TEST(UsersLogins, RecordLinesAndWords) {
  struct Case {
    std::string line;
    bool kept;
    json user, tty, from;
  } cases[] = {
      {"ann      tty2         :0               Mon May  6 09:00:01 2024   still logged in", true, "ann", "tty2", ":0"},
      {"reboot   system boot  6.8.0-31-generic Mon May  6 08:59:50 2024   still running", true, "reboot", "system",
       "boot"},  // the "-x" pseudo-user; words by position
      {"root     pts/1", true, "root", "pts/1", nullptr},
      {"solo", true, "solo", nullptr, nullptr},
      {"", false, nullptr, nullptr, nullptr},
      {"   \t", false, nullptr, nullptr, nullptr},
      {"wtmp begins Tue May 20 00:00:00 2025", false, nullptr, nullptr, nullptr},
      {"  wtmp begins later", true, "wtmp", "begins", "later"},  // only an unindented "wtmp" closes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(users::is_login_record_line(c.line), c.kept) << c.line;
    if (!c.kept) continue;
    json r = users::login_record(c.line);
    EXPECT_EQ(r["user"], c.user) << c.line;
    EXPECT_EQ(r["tty"], c.tty) << c.line;
    EXPECT_EQ(r["from"], c.from) << c.line;
    // The raw text is the untouched line, so "  wtmp begins later" keeps its leading blanks
    // although its user reads "wtmp".
    EXPECT_EQ(r["raw"], c.line);
  }
}

TEST(UsersLogins, HistoryAndLastlogLines) {
  // Three lines give one record: the carriage return is cut from the first, and the blank line and
  // the closing "wtmp begins" line are dropped.
  const std::string last =
      "ann      tty2         :0               Mon May  6 09:00:01 2024   still logged in\r\n"
      "\n"
      "wtmp begins Mon May  6 08:00:00 2024\n";
  // Two of the four lines remain. The heading goes by its position, daemon goes because it never
  // logged in, and the last line counts even without a line feed.
  const std::string lastlog =
      "Username         Port     From             Latest\n"
      "root             pts/1    10.0.0.2         Mon May  6 09:10:00 +0200 2024\n"
      "daemon                                     **Never logged in**\n"
      "ann              tty2                      Mon May  6 09:00:01 +0200 2024";
  json d = users::login_history_data(last, lastlog);
  ASSERT_EQ(d["history"].size(), 1u);
  EXPECT_EQ(d["history"][0]["raw"],
            "ann      tty2         :0               Mon May  6 09:00:01 2024   still logged in");
  EXPECT_EQ(d["last_login_per_user"],
            json({"root             pts/1    10.0.0.2         Mon May  6 09:10:00 +0200 2024",
                  "ann              tty2                      Mon May  6 09:00:01 +0200 2024"}));
  // The first line goes even when it is not a heading; each list stands alone.
  EXPECT_EQ(users::lastlog_lines("root  pts/1  x\nann  tty2  y\n"), std::vector<std::string>{"ann  tty2  y"});
  // Missing output from one tool gives an empty array for its list, not null, and leaves the other
  // list filled.
  json no_last = users::login_history_data(std::nullopt, lastlog);
  EXPECT_EQ(no_last["history"], json::array());
  EXPECT_EQ(no_last["last_login_per_user"].size(), 2u);
  json no_lastlog = users::login_history_data(last, std::nullopt);
  EXPECT_EQ(no_lastlog["history"].size(), 1u);
  EXPECT_EQ(no_lastlog["last_login_per_user"], json::array());
}

TEST(UsersLogins, HandlerRunsLastAndLastlog) {
  FakeTools tools{FakeTools::Reach::Host};
  tools.prints("last", "eve      pts/0        192.168.1.9      Mon May  6 09:00:01 2024 - crash\n\nwtmp begins x\n");
  auto env = users::login_history(tools.host()).value;
  EXPECT_EQ(env["_availability"]["status"], "available");
  EXPECT_EQ(env["data"]["history"][0]["from"], "192.168.1.9");
  EXPECT_EQ(env["data"]["last_login_per_user"], json::array());  // lastlog missing
  // The log has no lastlog line because that program was not added, yet the status checked above
  // is still "available".
  EXPECT_EQ(tools.calls(), "last -F -w -x -n 200\n");
}

TEST(UsersSessions, RowsCopyTheListingAndAddProperties) {
  // A line is split at its first "=", so "RemoteHost=a=b" keeps "a=b" as its value. "broken line"
  // has no "=" and is dropped.
  json props = users::session_properties("Type=x11\nRemote=no\nState=active\nbroken line\nRemoteHost=a=b\n");
  EXPECT_EQ(props, json({{"Type", "x11"}, {"Remote", "no"}, {"State", "active"}, {"RemoteHost", "a=b"}}));

  json element = {{"session", "5"}, {"user", "ann"}, {"Type", "old"}};
  json row = users::session_row(element, props, std::string("5"));
  EXPECT_EQ(row["Type"], "x11");  // a property replaces a member of the same name
  EXPECT_EQ(row["Remote"], "no");  // text, not a boolean
  EXPECT_EQ(row["user"], "ann");
  EXPECT_EQ(row["current"], true);
  EXPECT_EQ(users::session_row(element, props, std::nullopt)["current"], false);
  EXPECT_EQ(users::session_row(element, props, std::string("6"))["current"], false);

  // No "session" text: the id is empty, current only for an empty XDG_SESSION_ID.
  json bare = {{"user", "x"}, {"session", 5}};
  EXPECT_EQ(users::session_row(bare, json::object(), std::nullopt)["current"], false);
  EXPECT_EQ(users::session_row(bare, json::object(), std::string())["current"], true);
  // An element that is not an object contributes no members.
  EXPECT_EQ(users::session_row(json(42), json::object(), std::nullopt), json({{"current", false}}));
}

TEST(UsersSessions, HandlerWithFakeLoginctl) {
  FakeTools tools{FakeTools::Reach::Host};
  // The script answers list-sessions and exits before it reaches the show-session part, where $2
  // is the session id. The quoted 'EOF' stops the shell from expanding anything inside the JSON.
  tools.add("loginctl", std::string("if [ \"$1\" = list-sessions ]; then cat <<'EOF'\n") + kTwoSessions +
                            "\nEOF\nexit 0\nfi\n" + kShowSession);
  auto env = users::sessions(host_with_session(tools.host(), "3")).value;
  EXPECT_EQ(env["_availability"], json({{"status", "available"}}));
  const json& rows = env["data"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Type"], "wayland");
  EXPECT_EQ(rows[0]["Desktop"], "ubuntu:GNOME");
  EXPECT_EQ(rows[0]["RemoteHost"], "");
  EXPECT_EQ(rows[0]["seat"], "seat0");
  EXPECT_EQ(rows[0]["current"], true);
  // A failing show-session keeps the row, without properties.
  EXPECT_EQ(rows[1], json({{"session", "c7"}, {"uid", 0}, {"user", "root"}, {"seat", nullptr},
                           {"tty", "pts/1"}, {"current", false}}));
  // One listing comes first, then one show-session per row in listing order. The failure for "c7"
  // does not lower the status from "available".
  EXPECT_EQ(tools.calls(),
            "loginctl list-sessions -o json --no-pager\n"
            "loginctl show-session 3 -p Type -p Remote -p RemoteHost -p State -p Timestamp -p Class -p Desktop\n"
            "loginctl show-session c7 -p Type -p Remote -p RemoteHost -p State -p Timestamp -p Class -p Desktop\n");

  // This replaces the earlier script. An empty array is a valid answer, so the status stays
  // "available", unlike the outputs in the next test.
  tools.prints("loginctl", "[]");
  EXPECT_EQ(users::sessions(host_with_session(tools.host(), std::nullopt)).value["_availability"]["status"],
            "available");
}

// Each failure gives "partial" with an empty array, so only the status and reason tell unknown
// sessions from no sessions.
TEST(UsersSessions, UnknownSessionsAreNotAnEmptyList) {
  struct Case {
    const char* output;
    int code;
    const char* reason;
  } cases[] = {
      {"", 1, "Sessions unknown: loginctl exited with code 1"},
      {"{\"session\":\"3\"}", 0, "Sessions unknown: unexpected output"},
      {"\"3\"", 0, "Sessions unknown: unexpected output"},
      {"null", 0, "Sessions unknown: unexpected output"},
      {"[{\"session\":", 0, nullptr},  // the runner's own words for text that is not JSON
  };
  for (const auto& c : cases) {
    FakeTools tools{FakeTools::Reach::Host};
    tools.prints("loginctl", c.output, c.code);
    auto env = users::sessions(host_with_session(tools.host(), "3")).value;
    EXPECT_EQ(env["_availability"]["status"], "partial") << c.output;
    EXPECT_EQ(env["data"], json::array());
    std::string reason = env["_availability"]["reason"];
    if (c.reason) EXPECT_EQ(reason, c.reason);
    else EXPECT_TRUE(reason.starts_with("Sessions unknown: loginctl returned invalid JSON")) << reason;
  }
  FakeTools none{FakeTools::Reach::Host};
  auto env = users::sessions(host_with_session(none.host(), "3")).value;
  EXPECT_EQ(env["_availability"]["reason"], "Sessions unknown: 'loginctl' is not installed");
}

TEST(UsersSessions, HostileListingShapes) {
  // Elements of any shape still give rows; ids that are not text give "".
  FakeTools tools{FakeTools::Reach::Host};
  // For show-session this script prints nothing and succeeds, so the members of a row, apart from
  // "current", come from the listing alone.
  tools.add("loginctl", "if [ \"$1\" = list-sessions ]; then echo '[7, null, {\"session\": [1]}, \"s\"]'; fi\n");
  auto env = users::sessions(host_with_session(tools.host(), std::nullopt)).value;
  ASSERT_EQ(env["data"].size(), 4u);
  EXPECT_EQ(env["data"][0], json({{"current", false}}));
  // The array cannot serve as an id, yet it stays in the row just as it was listed.
  EXPECT_EQ(env["data"][2]["session"], json::array({1}));
  EXPECT_EQ(env["data"][3], json({{"current", false}}));
  // show-session ran with an empty id for each of them.
  EXPECT_NE(tools.calls().find("loginctl show-session  -p Type"), std::string::npos);
}
