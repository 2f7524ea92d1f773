// The snap and Flatpak queries through the built program under
// tests/tools/fake-snap-env: a fixture snapd on /run/snapd.socket and fake
// snap and flatpak tools in a private mount namespace.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;

// Runs the lines of `queries` ($Z is the program, $OUT the work folder) in
// the fake environment: 0, 77 when no namespace could be made (stderr in
// `why`), or another status after a failure was recorded.
int snap_env_run(std::string& why, const zorq_test::TempDir& work, const std::string& queries) {
  // These folders are removed on return, when the script has ended. The work folder belongs to the
  // caller instead, because the replies and logs in it are read afterwards.
  zorq_test::TempDir home, config, data;
  const std::string env_tool = zorq_test::tests_file("tools/fake-snap-env");
  // With "set -e" the first query that fails ends the script with its status, and the replies
  // after it are not written. The paths stand in single quotes, so none may contain one, and the
  // queries use $Z unquoted, so the program's path may hold no blanks.
  std::string script = "set -e\nZ='" + zorq_test::program() + "'\nOUT='" + work.path.string() + "'\n" +
                       "export HOME='" + home.path.string() + "' ZORQ_CONFIG_DIR='" + config.path.string() +
                       "' ZORQ_DATA_DIR='" + data.path.string() + "'\n" + queries;
  zorq_test::write_file(work.path / "script.sh", script);
  // The logs land outside the namespace's /run, to be read here.
  auto r = core::exec::run("env", {"FAKE_SNAP_LOG=" + work.path.string(), env_tool, "/bin/sh",
                                   (work.path / "script.sh").string()},
                           std::chrono::seconds(60));
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and -1 tells the macro to leave the test.
  EXPECT_TRUE(r.ok()) << r.error().message;
  if (!r.ok()) return -1;
  // Set before the status is looked at, because the macro prints it when the status is 77.
  why = r->err;
  // 77 is not recorded as a failure here; the macro decides whether it means a skip or a failure.
  if (r->code != 77) {
    EXPECT_EQ(r->code, 0) << r->out << r->err;
  }
  return r->code;
}

// A macro and not a function, because the skip, the failure and the return must leave the test
// body itself. Where CI is set, 77 fails the test, so a machine without namespaces cannot pass
// there unnoticed. Any other non-zero status just returns, its failure being recorded already. The
// underscores keep the local names apart from those in the arguments.
#define SNAP_ENV_RUN(work, queries)                  \
  do {                                               \
    std::string why_;                                \
    int code_ = snap_env_run(why_, work, queries);   \
    if (code_ == 77) {                               \
      if (std::getenv("CI")) FAIL() << why_;         \
      GTEST_SKIP() << why_;                          \
    }                                                \
    if (code_ != 0) return;                          \
  } while (0)

TEST(SoftwareSnapEnv, QueriesAnswerFromTheFixtureDaemonAndTools) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work;
  // The refused queries, "Bad" and "--help", have to exit with 0 as well: under "set -e" a failing
  // status would stop the script before the queries that follow them. A refusal is therefore read
  // from the reply and not from the exit status.
  SNAP_ENV_RUN(work, "$Z --query software.snap > $OUT/snap.json\n"
                          "$Z --query software.snap_connections '{\"name\":\"Bad\"}' > $OUT/bad.json\n"
                          "$Z --query software.snap_connections '{\"name\":\"hello\"}' > $OUT/conn.json\n"
                          "$Z --query software.flatpak > $OUT/flatpak.json\n"
                          "$Z --query software.flatpak_remotes > $OUT/remotes.json\n"
                          "$Z --query software.flatpak_permissions '{\"app\":\"--help\"}' > $OUT/help.json\n"
                          "$Z --query software.flatpak_permissions '{\"app\":\"org.gnome.Calculator\"}' > "
                          "$OUT/perm.json\n");
  // The last argument turns exceptions off, so an empty or cut reply gives a discarded value at
  // this point instead of a parse error thrown from the lambda.
  auto reply = [&](const char* file) { return json::parse(zorq_test::read_file(work.path / file), nullptr, false); };

  json snap = reply("snap.json");
  EXPECT_EQ(snap["_availability"]["status"], "available");
  // An ASSERT, since the checks below index the first row and would be meaningless without it.
  ASSERT_EQ(snap["data"].size(), 1u) << snap;
  EXPECT_EQ(snap["data"][0]["name"], "hello");
  EXPECT_EQ(snap["data"][0]["channel"], "latest/stable");
  EXPECT_EQ(snap["data"][0]["verified"], "verified");

  EXPECT_EQ(reply("bad.json")["_availability"], (json{{"status", "unsupported"}, {"reason", "Invalid snap"}}));
  json conn = reply("conn.json");
  ASSERT_EQ(conn["data"].size(), 2u) << conn;
  EXPECT_EQ(conn["data"][0]["plug"], "hello:home");
  EXPECT_EQ(conn["data"][1]["connected"], false);

  json flatpak = reply("flatpak.json");
  ASSERT_EQ(flatpak["data"].size(), 1u) << flatpak;  // the line of eight fields gives none
  EXPECT_EQ(flatpak["data"][0]["name"], "org.gnome.Calculator");
  EXPECT_EQ(reply("remotes.json")["data"][0]["url"], "https://dl.flathub.org/repo/");
  EXPECT_EQ(reply("help.json")["_availability"], (json{{"status", "unsupported"}, {"reason", "Invalid app id"}}));
  EXPECT_EQ(reply("perm.json")["data"]["user_overrides"], "[Context]\nfilesystems=home;\n");

  // What reached the daemon and the tools: never a refused name.
  EXPECT_EQ(zorq_test::read_file(work.path / "snapd.log"),
            "GET /v2/snaps HTTP/1.1\nGET /v2/connections?snap=hello&select=all HTTP/1.1\n");
  // Comparing the whole log fixes the number and order of the calls: the one permissions query
  // runs two commands, first info and then override, and "--help" appears in none.
  EXPECT_EQ(zorq_test::read_file(work.path / "flatpak.log"),
            "flatpak list --columns=application,name,version,branch,origin,installation,size,arch,ref\n"
            "flatpak remotes --columns=name,title,url,options\n"
            "flatpak info --show-permissions org.gnome.Calculator\n"
            "flatpak override --user --show org.gnome.Calculator\n");
  // An empty log shows that the snap answers came over the socket and not from the snap tool.
  EXPECT_EQ(zorq_test::read_file(work.path / "snap.log"), "");
}

// Search and details reach snapd and flatpak with the query as data: after
// "--" for flatpak, percent-encoded for snapd; refused names reach neither.
TEST(SoftwareSnapEnv, SearchAndDetailsPassQueriesAsData) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work;
  SNAP_ENV_RUN(work,
                    "$Z --query software.search '{\"q\":\"--help\",\"source\":\"flatpak\"}' > $OUT/fhelp.json\n"
                    "$Z --query software.search '{\"q\":\"g++\",\"source\":\"snap\"}' > $OUT/gpp.json\n"
                    "$Z --query software.search '{\"q\":\"caf\u00e9 au lait\",\"source\":\"snap\"}' > $OUT/cafe.json\n"
                    "$Z --query software.search '{\"q\":\"!\",\"source\":\"snap\"}' > $OUT/short.json\n"
                    "$Z --query software.details '{\"name\":\"hello\",\"source\":\"snap\"}' > $OUT/dsnap.json\n"
                    "$Z --query software.details '{\"name\":\"-x\",\"source\":\"flatpak\"}' > $OUT/dbad.json\n"
                    "$Z --query software.details '{\"name\":\"org.gnome.Calculator\",\"source\":\"flatpak\"}' "
                    "> $OUT/dflat.json\n");
  auto reply = [&](const char* file) { return json::parse(zorq_test::read_file(work.path / file), nullptr, false); };

  // A row here means that "--help" was searched for as a word; taken as an option it would have
  // printed help text instead.
  json fhelp = reply("fhelp.json");
  ASSERT_EQ(fhelp["data"].size(), 1u) << fhelp;
  EXPECT_EQ(fhelp["data"][0]["remote"], "flathub");
  json gpp = reply("gpp.json");
  EXPECT_EQ(gpp["_availability"]["status"], "available");
  EXPECT_EQ(gpp["data"][0]["name"], "hello");
  // "!" is one character long and is refused before any request, so the snapd log below has two
  // searches and not three.
  EXPECT_EQ(reply("short.json")["_availability"]["reason"], "Enter at least 2 characters");
  json dsnap = reply("dsnap.json");
  EXPECT_EQ(dsnap["data"]["info"]["name"], "hello") << dsnap;
  EXPECT_EQ(reply("dbad.json")["_availability"]["reason"], "Invalid app id");
  EXPECT_EQ(reply("dflat.json")["data"]["name"], "org.gnome.Calculator");

  // The details of one snap take three requests in this order: the installed snap, the store entry
  // by exact name, and the connections.
  EXPECT_EQ(zorq_test::read_file(work.path / "snapd.log"),
            "GET /v2/find?q=g%2B%2B HTTP/1.1\n"
            "GET /v2/find?q=caf%C3%A9+au+lait HTTP/1.1\n"
            "GET /v2/snaps/hello HTTP/1.1\n"
            "GET /v2/find?name=hello HTTP/1.1\n"
            "GET /v2/connections?snap=hello&select=all HTTP/1.1\n");
  // Details of a Flatpak app read the permissions and overrides before the general info. The
  // refused "-x" leaves no line.
  EXPECT_EQ(zorq_test::read_file(work.path / "flatpak.log"),
            "flatpak search --columns=application,name,description,version,remotes -- --help\n"
            "flatpak info --show-permissions org.gnome.Calculator\n"
            "flatpak override --user --show org.gnome.Calculator\n"
            "flatpak info org.gnome.Calculator\n");
}

}  // namespace
