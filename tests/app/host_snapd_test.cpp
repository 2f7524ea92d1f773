// Every reader of snapd asks the snapd of the machine it answers for: on a
// fixture machine, the fake listening at that machine's /run/snapd.socket
// answers them all, whatever listens (or not) at this machine's own.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/host.hpp"
#include "core/net/http.hpp"
#include "support/fake_engine.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using zorq_test::FakeEngine;

// Puts a payload where snapd's REST API puts it in a synchronous answer, under "result" beside the
// type and status fields, so each canned reply below has the shape a snapd client expects.
std::string envelope(const json& result) {
  return json{{"type", "sync"}, {"status-code", 200}, {"status", "OK"}, {"result", result}}.dump();
}

TEST(SnapdOfTheHost, EveryReaderAsksTheMachinesOwnSnapd) {
  zorq_test::TempDir machine, tools, home;
  // One object stands for the snap in the list, details and find replies alike, so it carries the
  // fields of all three. Its name is also the text the loop looks for in the replies.
  const json snap = {{"name", "fixture-snap"}, {"title", "Fixture"}, {"version", "1.0"},      {"revision", "7"},
                     {"type", "app"},          {"license", "MIT"},   {"status", "active"},   {"summary", "A fixture"},
                     {"publisher", {{"display-name", "Fixture Maker"}, {"validation", "unproven"}}},
                     {"tracking-channel", "latest/stable"},          {"channels", {{"latest/stable", {}}}}};
  const json change = {{"id", "1"},          {"kind", "install-snap"}, {"summary", "Install \"fixture-snap\" snap"},
                       {"status", "Done"},   {"ready", true},          {"spawn-time", "2025-12-31T10:00:00Z"},
                       {"ready-time", "2025-12-31T10:01:00Z"}};
  const json plug = {{"snap", "fixture-snap"},
                     {"plug", "camera"},
                     {"interface", "camera"},
                     {"connections", json::array({{{"snap", "snapd"}, {"slot", "camera"}}})}};
  const json plugs = {{"plugs", json::array({plug})}};
  // The folder must exist before the fake can bind its socket inside it.
  fs::create_directories(machine.path / "run");
  // The find and connections keys end in a star because one entry answers several query strings:
  // both /v2/find?q=fixture and /v2/find?select=refresh get the same snap list.
  FakeEngine snapd(machine.path / "run/snapd.socket",
                   {{"GET /v2/snaps", {200, envelope(json::array({snap}))}},
                    {"GET /v2/snaps/fixture-snap", {200, envelope(snap)}},
                    {"GET /v2/find*", {200, envelope(json::array({snap}))}},
                    {"GET /v2/changes?select=all", {200, envelope(json::array({change}))}},
                    {"GET /v2/connections*", {200, envelope(plugs)}}});
  // Stops here when the socket could not be bound; otherwise each row below would fail with a
  // misleading message.
  ASSERT_TRUE(snapd.listening());
  // The package lists the licence and leftover readers need before they ask snapd.
  zorq_test::write_file(tools.path / "dpkg-query", "#!/bin/sh\nprintf 'ii \\tbash\\t5.2\\n'\n");
  // The script has to be executable, or it would not count as a tool of this host.
  fs::permissions(tools.path / "dpkg-query", fs::perms::owner_all);

  core::Host host = zorq_test::tools_host({tools.path}, machine.path);
  host.account = core::Host::Account{1000, "ann", home.path};
  host.environment = core::Host::Environment{{"HOME", home.path.string()}};
  // Readers that also look things up online get an immediate "unavailable" answer, so the test
  // neither depends on a network nor waits for one.
  host.fetcher = [](const core::net::Request&) {
    core::net::Reply r;
    r.failure = core::net::Failure::Unavailable;
    r.error = "no network on the fixture machine";
    return r;
  };
  host.fetch_available = [] { return false; };

  struct Asked {
    std::string_view query;
    std::string_view args;
    std::string_view request;  // a line the fake must have received
    bool shows;                // the snap appears in the reply
  };
  // The request column is compared as a whole line, query string included, so a reader that
  // changes the order of its parameters needs its row changed too. The two software.search rows
  // differ in source alone: "snap" has to lead to /v2/find, "installed" to /v2/snaps.
  const Asked asked[] = {
      {"software.snap", "{}", "GET /v2/snaps", true},
      {"software.snap_connections", R"({"name": "fixture-snap"})",
       "GET /v2/connections?snap=fixture-snap&select=all", true},
      {"software.search", R"({"q": "fixture", "source": "snap"})", "GET /v2/find?q=fixture", true},
      {"software.search", R"({"q": "fixture", "source": "installed"})", "GET /v2/snaps", true},
      {"software.details", R"({"name": "fixture-snap", "source": "snap"})", "GET /v2/snaps/fixture-snap", true},
      {"software.history", "{}", "GET /v2/changes?select=all", true},
      {"software.failed", "{}", "GET /v2/changes?select=all", false},
      {"software.manifest", "{}", "GET /v2/snaps", true},
      {"software.licenses", "{}", "GET /v2/snaps", true},
      {"software.apps", "{}", "GET /v2/snaps", false},
      {"updates.snap", "{}", "GET /v2/find?select=refresh", true},
      {"updates.history", "{}", "GET /v2/changes?select=all", true},
      {"security.privacy", "{}", "GET /v2/connections?snap=fixture-snap&select=all", true},
      {"devtools.updates", "{}", "GET /v2/find?select=refresh", true},
      {"cleanup.orphaned_data", "{}", "GET /v2/snaps", false},
      {"system.summary", "{}", "GET /v2/snaps", false},
  };
  for (const Asked& a : asked) {
    // The fake keeps its requests from one row to the next, so the count is noted first and
    // earlier ones are skipped. Without this, the "installed" search would pass on the GET
    // /v2/snaps that software.snap had already sent.
    const size_t before = snapd.requests().size();
    auto r = app::query(host, a.query, json::parse(a.args));
    ASSERT_TRUE(r.ok()) << a.query << ": " << r.error().text();
    // Both iterators below must come from one container, hence the local copy.
    const auto requests = snapd.requests();
    const std::vector<std::string> made(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
    // Further requests in the same query are allowed; the expected one has to be among them.
    EXPECT_NE(std::find(made.begin(), made.end(), a.request), made.end())
        << a.query << " " << a.args << " did not ask the machine's snapd for " << a.request;
    // A false here skips the check and does not demand that the snap be absent.
    if (a.shows) {
      EXPECT_NE(r->dump().find("fixture-snap"), std::string::npos) << a.query << " " << a.args << ": " << r->dump();
    }
  }
}

}  // namespace
