// The API's query list comes from the query table: every listed name
// dispatches, each row's scope decides what the API serves, a row that says
// nothing is not served, and the rows that change state, show the home
// folder's paths or probe a host the caller names are out of reach of a
// "read" key.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "app/query_table.hpp"
#include "core/apiserver/describe.hpp"
#include "core/apiserver/keys.hpp"
#include "core/apiserver/router.hpp"
#include "core/apiserver/scopes.hpp"
#include "app/api/api.hpp"
#include "modules/table.hpp"
#include "support/fixtures.hpp"

namespace {
using app::api::query_scope;
using nlohmann::json;

// Being listed is not being served: a row without a scope is in the list too, so this tells only
// whether the name is known to the API.
bool listed(std::string_view name) { return core::apiserver::find_listed(app::api::query_list(), name) != nullptr; }

// Checks both directions: each listed name must dispatch to a row, and each row with a query name
// must be listed. One direction alone would miss either a dead entry or a row left out.
TEST(ApiQueryList, MatchesTheQueryTable) {
  auto list = app::api::query_list();
  ASSERT_FALSE(list.empty());
  // Equal neighbours still count as sorted, so a name listed twice passes here and is caught by
  // the set below.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
  std::set<std::string> seen;
  for (const auto& q : list) {
    EXPECT_TRUE(seen.insert(q.name).second) << q.name;
    EXPECT_NE(app::find_row(q.name), nullptr) << q.name;
  }
  for (const auto* row : app::table().rows()) {
    // A row whose name is_query_name rejects is passed over: this loop does not demand that it be
    // listed.
    if (!core::apiserver::is_query_name(row->name)) continue;
    EXPECT_TRUE(listed(row->name)) << row->name;
  }
  // Fixed names keep the test meaningful should the loop above skip too much. They include
  // app.prefs, which is listed although no key can reach it.
  for (const char* n : {"api.status", "app.prefs", "app.audit", "app.version"}) EXPECT_TRUE(listed(n)) << n;
}

TEST(ApiQueryList, ScopesOfNamedQueries) {
  struct Case {
    const char* name;
    const char* scope;  // null: not served
  } cases[] = {
      {"hardware.cpu", "read"},
      {"files.list", "files"},
      {"storage.largest", "files"},
      {"storage.usage", "read"},
      {"storage.caches", "read"},
      {"app.version", "read"},
      {"app.capabilities", "read"},
      {"app.prefs", nullptr},
      {"app.save_prefs", nullptr},
      {"app.bug_report", nullptr},
      {"automation.run_now", nullptr},
      {"settings.config_snapshot", nullptr},
      {"settings.config_compare", "read"},
      {"storage.downloads", "files"},
      {"storage.compare", "files"},
      {"software.appimage", "files"},
      {"cleanup.orphaned_data", "files"},
      {"cleanup.broken_shortcuts", "files"},
      {"cleanup.scan", "files"},
      {"cleanup.items", "files"},
      {"cleanup.history", "read"},
      {"users.ownership", "files"},
      {"logs.read_app_log", "files"},
      {"devtools.projects", "files"},
      {"performance.benchmark_cpu", nullptr},
      {"performance.benchmark_mem", nullptr},
      {"performance.marks", "read"},
      // File names of the home folder.
      {"backup.browse", "files"},
      {"backup.jobs", "files"},
      {"devtools.venvs", "files"},
      {"software.launchers", "files"},
      {"software.apps", "files"},
      {"software.categories", "files"},
      {"security.ssh_keys", "files"},
      // Traffic to a host the caller names.
      {"network.ping", "files"},
      {"network.trace", "files"},
      {"network.lookup", "files"},
      {"network.connectivity", "read"},
      {"backup.snapshots", "read"},
  };
  for (const auto& c : cases) {
    // Listing is asserted first because a null scope could also come from a misspelt or removed
    // name, and the "not served" cases would then pass without testing a row.
    ASSERT_TRUE(listed(c.name)) << c.name;
    auto s = query_scope(c.name);
    if (c.scope) {
      // Asserted rather than expected, since the next line dereferences the optional.
      ASSERT_TRUE(s) << c.name;
      EXPECT_EQ(*s, c.scope) << c.name;
    } else {
      EXPECT_FALSE(s) << c.name;
    }
  }
}

// What the rows must never give a "read" key, checked over every row: the
// queries that change state (or cost the machine dearly) are not served at
// all; those that show the home folder's paths, take a path, or send traffic
// to a host the caller names need more than "read". The lists name what a
// reviewer found; the argument rule catches rows added later.
TEST(ApiQueryList, RowsThatChangeStateOrShowHomePathsAreNotRead) {
  // These rows must have no scope at all; even "files" fails. A new query that writes something
  // belongs here, as the loop below cannot tell from a row that it changes state.
  const std::set<std::string_view> changes_state = {
      "automation.save", "automation.delete", "automation.toggle", "automation.run_now", "automation.approve",
      "backup.save_job", "backup.delete_job", "alerts.mark", "alerts.clear", "alerts.save_rules", "alerts.test",
      "alerts.test_webhook", "storage.snapshot", "performance.mark", "settings.config_snapshot",
      "cleanup.set_exclusions", "changes.hardware_check", "changes.permissions_check", "drivers.backup_save",
      "peripherals.mic_test", "peripherals.speaker_test", "network.speedtest", "reports.export", "app.bug_report",
      "app.save_prefs", "app.reset_prefs", "app.maintenance", "app.first_run", "app.export_config",
      "app.import_config", "app.plugin_install", "app.plugin_remove", "app.plugin_run", "api.create_key",
      "api.revoke_key", "performance.benchmark_cpu", "performance.benchmark_mem"};
  // Held to exactly "files": a row here that turns to "read", or is no longer served, fails.
  const std::set<std::string_view> home_paths = {
      "backup.browse", "backup.jobs", "devtools.venvs", "devtools.projects", "software.launchers",
      "software.apps", "software.categories", "software.appimage", "security.ssh_keys", "storage.downloads",
      "storage.compare", "cleanup.orphaned_data", "cleanup.broken_shortcuts", "cleanup.items", "cleanup.scan",
      "logs.read_app_log", "users.ownership"};
  // An upper bound: an "app." row outside this set must have no scope, while a row inside it may
  // lose its scope without failing this test.
  const std::set<std::string_view> served_app = {"app.version", "app.capabilities", "app.history", "app.audit",
                                                 "app.diagnostics"};
  // Arguments that name a file, a folder or a host.
  const std::set<std::string_view> path_or_host_args = {"path", "dest", "host"};
  // The loop below only looks up the names of existing rows, so a renamed query would silently
  // drop out of its list. This makes the stale entry fail instead.
  for (const auto* name : {&changes_state, &home_paths})
    for (auto n : *name) EXPECT_NE(app::find_row(n), nullptr) << n << " is no longer a row: update the list";

  size_t read_rows = 0;
  for (const modules::QueryRow* row : app::table().rows()) {
    // Taken from the row's own field, not through query_scope, so rows that never reach the API's
    // list are checked as well.
    const auto scope = modules::api_scope(row->api);
    if (changes_state.contains(row->name)) {
      EXPECT_FALSE(scope) << row->name << " changes state: the API must not serve it";
    }
    if (home_paths.contains(row->name) || row->name.starts_with("files.")) {
      // Comparing whole optionals makes an unserved row fail as well as a "read" one. The "files."
      // prefix brings in new rows of that group without a list entry.
      EXPECT_EQ(scope, std::optional<std::string_view>("files")) << row->name << " shows the home folder's paths";
    }
    // The API's own keys and description, and the program's settings and
    // plugins, are the window's business.
    if (row->name.starts_with("api.")) {
      EXPECT_FALSE(scope) << row->name;
    }
    if (row->name.starts_with("app.") && scope) {
      EXPECT_TRUE(served_app.contains(row->name)) << row->name << " manages the program";
    }
    // Keys are compared whole: an argument called "path" is caught, but one called "folder" would
    // not be. A row that takes a location under a new key needs that key added to the set.
    for (const auto& a : row->args())
      if (path_or_host_args.contains(a.key)) {
        // Both "files" and no scope pass here; only "read" is refused.
        EXPECT_NE(scope, std::optional<std::string_view>("read")) << row->name << " takes " << a.key;
      }
    if (scope == std::optional<std::string_view>("read")) ++read_rows;
  }
  // Most checks above are satisfied by a row with no scope, so a table that served nothing would
  // pass nearly all of them. At least one "read" row must exist.
  EXPECT_GT(read_rows, 0u);
}

// Shared by both test rows, so they differ only in name and scope.
core::AppResult<core::Envelope> fresh_answer() { return core::envelope::ok(json{{"fresh", true}}); }

// The folder is declared first because the environment members build their values from it; members
// are destroyed in reverse order, so it also outlives them.
struct ApiRowScopes : ::testing::Test {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  zorq_test::ScopedEnv home{"HOME", (dir.path / "home").c_str()};
  // Returns the key's text, or an empty string after a recorded failure, so that a failed creation
  // does not go on to read a missing value.
  std::string make_key(json scopes) {
    auto made = core::apiserver::create_key({{"name", "t"}, {"scopes", std::move(scopes)}});
    EXPECT_TRUE(made);
    return made ? made->value["data"]["key"].get<std::string>() : std::string();
  }
  // Builds the request as the router receives it, with no socket or header parsing. The header
  // name is therefore given in the lower case under which the router finds it.
  static core::apiserver::Request keyed(const std::string& path, const std::string& key) {
    core::apiserver::Request r;
    r.method = "GET";
    r.path = path;
    r.headers["authorization"] = "Bearer " + key;
    return r;
  }
};

// A row added without a scope: the router over its list refuses it to a key
// holding every scope, and lists it to none.
TEST_F(ApiRowScopes, ARowWithoutAScopeIsNotServed) {
  // Static, so that the dispatch lambda below can name both rows without capturing them.
  static constexpr modules::QueryRow fresh{"test.fresh", modules::adapt<&fresh_answer>()};
  static constexpr modules::QueryRow served{"test.served", modules::adapt<&fresh_answer>(), modules::Api::read};
  // Pins the default the test rests on: leaving out the third member means "not served".
  static_assert(fresh.api == modules::Api::no);
  const modules::QueryRow* rows[] = {&fresh, &served};
  const auto list = app::api::list_rows(rows);
  const core::apiserver::Catalog catalog{list,
                                         [](std::string_view name, const json& args) {
                                           // The row without a scope would answer if it were
                                           // called, so the 403 below can only come from the
                                           // router's check of the list.
                                           return modules::call_row(core::host(), name == "test.served" ? served : fresh, args);
                                         },
                                         [] { return json::object(); }};
  // The key holds both scopes, so a missing scope on the key cannot explain the refusal.
  const std::string key = make_key({"read", "files"});
  auto refused = core::apiserver::route(keyed("/v1/query/test.fresh", key), catalog);
  EXPECT_EQ(refused.status, 403);
  // A key lacking a scope also gets 403; the text tells the two refusals apart.
  EXPECT_EQ(json::parse(refused.body)["error"], core::apiserver::kNotServed);
  EXPECT_EQ(core::apiserver::route(keyed("/v1/query/test.served", key), catalog).status, 200);
  EXPECT_EQ(json::parse(core::apiserver::route(keyed("/v1/queries", key), catalog).body), json::array({"test.served"}));
}

// Through the program's own router and query table: a "read" key is refused
// every query of the files scope before anything runs, a "files" key is not
// refused for its scope.
TEST_F(ApiRowScopes, AReadKeyIsRefusedEveryFilesQuery) {
  const std::string read_key = make_key({"read"});
  const auto route = app::api::hooks().route;
  size_t checked = 0;
  for (const auto& q : app::api::query_list()) {
    // Passes over "read" rows and rows without a scope; the latter are refused with a different
    // text.
    if (q.scope != std::optional<std::string_view>("files")) continue;
    auto r = route(keyed("/v1/query/" + q.name, read_key));
    EXPECT_EQ(r.status, 403) << q.name;
    // The whole body is compared, so a 403 given for another reason does not count as a scope
    // refusal.
    EXPECT_EQ(r.body, R"({"error":"Key lacks the 'files' scope"})") << q.name;
    ++checked;
  }
  // Without a floor the loop would pass when no query had the files scope.
  EXPECT_GE(checked, 2u);
  auto listing = json::parse(route(keyed("/v1/queries", read_key)).body);
  for (const char* n : {"backup.browse", "network.ping", "files.list"})
    EXPECT_EQ(std::find(listing.begin(), listing.end(), n), listing.end()) << n;
  // The same key still reads.
  EXPECT_EQ(route(keyed("/v1/query/app.version", read_key)).status, 200);
}

// One side equal to "current" is enough to refuse. The match is exact, so "Current" passes, null
// arguments are accepted, and the rule holds for settings.config_compare alone: files.compare may
// use the same word.
TEST(ApiQueryList, RefusedArguments) {
  using core::apiserver::refused_arguments;
  EXPECT_TRUE(refused_arguments("settings.config_compare", {{"a", "current"}, {"b", "x"}}));
  EXPECT_TRUE(refused_arguments("settings.config_compare", {{"a", "x"}, {"b", "current"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", {{"a", "x"}, {"b", "y"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", {{"a", "Current"}, {"b", "y"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", nullptr));
  EXPECT_FALSE(refused_arguments("files.compare", {{"a", "current"}, {"b", "current"}}));
}

// Preferences are cached for the whole process. The cache is dropped once the variables point at
// this test's folder, and again before they go, so neither this test nor the next sees the other's
// values.
struct ApiDescribe : ::testing::Test {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  void SetUp() override { app::drop_cached_prefs(); }
  void TearDown() override { app::drop_cached_prefs(); }
};

// Starts from empty folders, so the first half pins the defaults; the second half saves a key and
// a port and expects both to show without dropping the cache.
TEST_F(ApiDescribe, StatusAndDocument) {
  json st = app::api::status().value["data"];
  EXPECT_EQ(st["enabled"], false);
  EXPECT_EQ(st["port"], 47821);
  EXPECT_EQ(st["listening"], false);
  EXPECT_TRUE(st["error"].is_null());
  EXPECT_EQ(st["base_url"], "http://127.0.0.1:47821/v1");
  EXPECT_EQ(st["keys"], 0);
  ASSERT_EQ(st["scopes"].size(), 2u);
  EXPECT_EQ(st["scopes"][0]["id"], "read");
  EXPECT_EQ(st["scopes"][1]["id"], "files");

  size_t served = 0;
  // Counts only rows with a scope, so the total is smaller than the list's size.
  for (const auto& q : app::api::query_list()) served += q.scope ? 1 : 0;
  EXPECT_EQ(st["queries"], served);

  json doc = app::api::openapi();
  EXPECT_EQ(doc["openapi"], "3.0.3");
  // Two paths are not queries, /v1/health being one: 40 served queries would give 42 paths.
  EXPECT_EQ(doc["paths"].size(), served + 2);
  EXPECT_EQ(doc["paths"]["/v1/query/app.version"]["get"]["summary"], "app.version (scope: read)");
  EXPECT_EQ(doc["paths"]["/v1/query/app.version"]["post"]["summary"], "app.version with a JSON body of arguments");
  EXPECT_FALSE(doc["paths"].contains("/v1/query/api.status"));
  EXPECT_FALSE(doc["paths"].contains("/v1/query/performance.benchmark_mem"));
  EXPECT_FALSE(doc["paths"].contains("/v1/openapi.json"));
  // In OpenAPI an empty security list on an operation overrides the document's own, so health
  // needs no key while the rest inherit "bearer".
  EXPECT_EQ(doc["paths"]["/v1/health"]["get"]["security"], json::array());
  EXPECT_EQ(doc["security"], json::array({{{"bearer", json::array()}}}));
  EXPECT_EQ(doc["servers"], json::array({{{"url", "http://127.0.0.1:47821"}}}));

  ASSERT_TRUE(core::apiserver::create_key({{"name", "x"}}));
  ASSERT_TRUE(app::save_prefs({{"prefs", {{"api_port", 48123}}}}));
  EXPECT_EQ(app::api::openapi()["servers"][0]["url"], "http://127.0.0.1:48123");
  st = app::api::status().value["data"];
  EXPECT_EQ(st["base_url"], "http://127.0.0.1:48123/v1");
  EXPECT_EQ(st["keys"], 1);
}

// Another process's save reaches this one's listener settings.
TEST_F(ApiDescribe, SettingsFollowAnotherProcess) {
  EXPECT_FALSE(app::api::current_settings().enabled);
  // Fills this process's cache with the old value; without it the loop could pass by simply
  // reading the file for the first time.
  EXPECT_FALSE(app::load_prefs().api_enabled);  // cached here from now on
  // The steps turn the switch on, then change the switch alone, then switch and port together, so
  // a change to either must be noticed.
  for (auto [on, port] : {std::pair{true, 48001}, std::pair{false, 48001}, std::pair{true, 48002}}) {
    auto r = zorq_test::run_program(
        {"--query", "app.save_prefs",
         json{{"prefs", {{"api_enabled", on}, {"api_port", port}}}}.dump()},
        {"ZORQ_CONFIG_DIR=" + (dir.path / "config").string(), "ZORQ_DATA_DIR=" + (dir.path / "data").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read without dropping the cache: current_settings itself has to notice the other process's
    // save.
    auto s = app::api::current_settings();
    EXPECT_EQ(s.enabled, on);
    EXPECT_EQ(s.port, port);
  }
}

}  // namespace
