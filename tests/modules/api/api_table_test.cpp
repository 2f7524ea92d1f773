// The API's query list comes from the query table: every listed name
// dispatches, every registered name the API can list is there with a scope
// or as never served, and the named mends keep theirs. Rows added later
// fall under the same rules without a change here.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/prefs.hpp"
#include "core/apiserver/describe.hpp"
#include "core/apiserver/keys.hpp"
#include "core/apiserver/scopes.hpp"
#include "modules/api/api.hpp"
#include "modules/table.hpp"
#include "support/fixtures.hpp"

namespace {
using core::apiserver::query_scope;
using nlohmann::json;

// Checks containment both ways: a listed name must have a table row, and a table row that
// is_query_name accepts must be listed. The sorted check comes first because the binary searches
// below give meaningful answers only on sorted names.
TEST(ApiQueryList, MatchesTheQueryTable) {
  auto names = api::query_names();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // adjacent_find sees only equal neighbours, so it rules out duplicates only because the list is
  // sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const auto& n : names) EXPECT_NE(modules::find_row(n), nullptr) << n;
  // Every registry name served or refused by rule; none forgotten.
  for (const auto* row : modules::table().rows()) {
    // Rows that is_query_name rejects are skipped, so they may be absent from the list without
    // failing here.
    if (!core::apiserver::is_query_name(row->name)) continue;
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(row->name))) << row->name;
  }
  // Fixed names the loop above would silently pass over if is_query_name stopped accepting them.
  // app.prefs is among them although it has no scope: being listed does not mean being served.
  for (const char* n : {"api.status", "app.prefs", "app.audit", "app.version"})
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(n))) << n;
  // Byte order decides: after the shared "app." comes 'a' against 'b'.
  EXPECT_LT(std::string("app.audit"), std::string("app.bug_report"));
}

TEST(ApiQueryList, ScopesOfNamedQueries) {
  struct Case {
    const char* name;
    const char* scope;  // null: never served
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
  };
  // A null scope expects an empty result. Otherwise the ASSERT must come before the dereference,
  // since an empty result has no value to read.
  for (const auto& c : cases) {
    auto s = query_scope(c.name);
    if (c.scope) {
      ASSERT_TRUE(s) << c.name;
      EXPECT_EQ(*s, c.scope) << c.name;
    } else {
      EXPECT_FALSE(s) << c.name;
    }
  }
  // Every "api." row of the table is management-only, whatever it is called.
  for (const auto* row : modules::table().rows())
    if (row->name.starts_with("api.")) { EXPECT_FALSE(query_scope(row->name)) << row->name; }
}

// Refusal depends on the query name and on the exact value. "current" in either a or b is enough
// for settings.config_compare, while "Current" passes, as do null arguments.
TEST(ApiQueryList, RefusedArguments) {
  using core::apiserver::refused_arguments;
  EXPECT_TRUE(refused_arguments("settings.config_compare", {{"a", "current"}, {"b", "x"}}));
  EXPECT_TRUE(refused_arguments("settings.config_compare", {{"a", "x"}, {"b", "current"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", {{"a", "x"}, {"b", "y"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", {{"a", "Current"}, {"b", "y"}}));
  EXPECT_FALSE(refused_arguments("settings.config_compare", nullptr));
  // The same values under another query name are not refused, so the rule belongs to the one
  // query.
  EXPECT_FALSE(refused_arguments("files.compare", {{"a", "current"}, {"b", "current"}}));
}

// Member order matters: dir is built first because both variables take their paths from it, and it
// is destroyed last. The c_str() pointers come from temporary paths and are valid only while each
// initialiser runs.
struct ApiDescribe : ::testing::Test {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  // Runs after the members are built, so the next load reads from the temporary folders and not
  // from what an earlier test cached.
  void SetUp() override { app::drop_cached_prefs(); }
  // Runs before the members are destroyed, so preferences cached from this test's folders do not
  // reach the next one.
  void TearDown() override { app::drop_cached_prefs(); }
};

TEST_F(ApiDescribe, StatusAndDocument) {
  json st = api::status().value["data"];
  EXPECT_EQ(st["enabled"], false);
  EXPECT_EQ(st["port"], 47821);
  EXPECT_EQ(st["listening"], false);
  EXPECT_TRUE(st["error"].is_null());
  EXPECT_EQ(st["base_url"], "http://127.0.0.1:47821/v1");
  EXPECT_EQ(st["keys"], 0);
  // ASSERT stops the test here, because the next lines index both elements.
  ASSERT_EQ(st["scopes"].size(), 2u);
  EXPECT_EQ(st["scopes"][0]["id"], "read");
  EXPECT_EQ(st["scopes"][1]["id"], "files");

  // The expected count is worked out from the live list, so a new row changes both sides and needs
  // no edit here.
  size_t served = 0;
  for (const auto& n : api::query_names()) served += query_scope(n) ? 1 : 0;
  EXPECT_EQ(st["queries"], served);

  json doc = api::openapi();
  EXPECT_EQ(doc["openapi"], "3.0.3");
  // A served query adds one path, with get and post under it. The other two paths are not queries,
  // and /v1/health is one of them.
  EXPECT_EQ(doc["paths"].size(), served + 2);
  EXPECT_EQ(doc["paths"]["/v1/query/app.version"]["get"]["summary"], "app.version (scope: read)");
  EXPECT_EQ(doc["paths"]["/v1/query/app.version"]["post"]["summary"], "app.version with a JSON body of arguments");
  EXPECT_FALSE(doc["paths"].contains("/v1/query/api.status"));
  EXPECT_FALSE(doc["paths"].contains("/v1/query/performance.benchmark_mem"));
  EXPECT_FALSE(doc["paths"].contains("/v1/openapi.json"));
  // In OpenAPI an empty security array on an operation lifts the document-wide requirement, so
  // health needs no bearer key.
  EXPECT_EQ(doc["paths"]["/v1/health"]["get"]["security"], json::array());
  // The nested braces build [{"bearer": []}]: json::array forces the outer list, and the inner
  // pair becomes an object.
  EXPECT_EQ(doc["security"], json::array({{{"bearer", json::array()}}}));
  EXPECT_EQ(doc["servers"], json::array({{{"url", "http://127.0.0.1:47821"}}}));

  ASSERT_TRUE(core::apiserver::create_key({{"name", "x"}}));
  // Only the port is saved. The calls below must pick it up within the same process, in the server
  // address as well as in base_url.
  ASSERT_TRUE(app::save_prefs({{"prefs", {{"api_port", 48123}}}}));
  EXPECT_EQ(api::openapi()["servers"][0]["url"], "http://127.0.0.1:48123");
  // st is a copy taken before the key and the port changed, so it has to be fetched again.
  st = api::status().value["data"];
  EXPECT_EQ(st["base_url"], "http://127.0.0.1:48123/v1");
  EXPECT_EQ(st["keys"], 1);
}

// Another process's save reaches this one's listener settings.
TEST_F(ApiDescribe, SettingsFollowAnotherProcess) {
  EXPECT_FALSE(api::current_settings().enabled);
  EXPECT_FALSE(app::load_prefs().api_enabled);  // cached here from now on
  // Each step differs from the state before it, so a stale value shows. The second flips only the
  // switch and keeps port 48001; the third changes both.
  for (auto [on, port] : {std::pair{true, 48001}, std::pair{false, 48001}, std::pair{true, 48002}}) {
    // The child gets the same two folders, so it writes the preferences this process reads, but it
    // cannot touch the cache held here.
    auto r = zorq_test::run_program(
        {"--query", "app.save_prefs",
         json{{"prefs", {{"api_enabled", on}, {"api_port", port}}}}.dump()},
        {"ZORQ_CONFIG_DIR=" + (dir.path / "config").string(), "ZORQ_DATA_DIR=" + (dir.path / "data").string()});
    // Without a successful save the checks below would only compare against the previous step's
    // settings.
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = api::current_settings();
    EXPECT_EQ(s.enabled, on);
    EXPECT_EQ(s.port, port);
  }
}

}  // namespace
