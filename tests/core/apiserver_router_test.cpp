// Routing of the local API over a small catalogue of fake queries: public
// paths, key check, scopes, arguments, never-served names, the usage log,
// last_used and the rate limit.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/keys.hpp"
#include "core/apiserver/router.hpp"
#include "core/util/time.hpp"
#include "support/fixtures.hpp"

namespace {
using namespace core::apiserver;
using nlohmann::json;

// Runs requests straight through route, without sockets or framing, against ten fake queries and
// two stored keys in a temporary directory. send builds the Request, route picks the answer, and
// the catalogue's callback notes in ran what got through; the tests then compare the reply, ran,
// the usage log and the key file. dir comes first because the environment values are built from
// it, and queries and ran come before the catalog that uses them.
struct ApiRouter : ::testing::Test {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  // Byte-sorted, as the real list is; the scopes are those the rows give.
  std::vector<Listed> queries{{"api.keys", std::nullopt},
                              {"app.prefs", std::nullopt},
                              {"app.version", "read"},
                              {"automation.run_now", std::nullopt},
                              {"files.list", "files"},
                              {"hardware.cpu", "read"},
                              {"performance.benchmark_mem", std::nullopt},
                              {"settings.config_compare", "read"},
                              {"storage.caches", "read"},
                              {"storage.downloads", "files"}};
  // Written only by the catalogue's callback, so an empty vector means route answered without
  // running a query. It grows until a test clears it.
  std::vector<std::pair<std::string, json>> ran;
  Catalog catalog{queries,
                  [this](std::string_view name, const json& args) -> core::AppResult<json> {
                    // Noted before the failure branch, so a query that ends in an error still
                    // counts as run.
                    ran.emplace_back(std::string(name), args);
                    if (args.is_object() && args.contains("fail"))
                      return core::AppError::invalid("missing argument 'x'");
                    return json{{"data", {{"cmd", "curl -H 'Authorization: Bearer s3cr3tT0ken'"}}}};
                  },
                  [] { return json{{"openapi", "3.0.3"}}; }};
  std::string both, read_only;

  // The order matters: new keys are appended, and later tests take load_keys()[0] for both and [1]
  // for the read-only one. The second names no scopes and so gets read alone.
  void SetUp() override {
    both = create_key({{"name", "both"}, {"scopes", json::array({"read", "files"})}})->value["data"]["key"];
    read_only = create_key({{"name", "ro"}})->value["data"]["key"];
  }

  // An empty key sends no authorization header at all. Work that route leaves in after is done
  // before send returns, so a test can look at the usage log and last_used right away.
  Reply send(std::string path, std::string key, std::string method = "GET", std::string query = {},
             std::string body = {}) {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.body = std::move(body);
    if (!key.empty()) r.headers["authorization"] = "Bearer " + key;
    Reply out = route(r, catalog);
    if (out.after) out.after();
    return out;
  }
  std::vector<json> usage_lines() {
    json lines = usage().value["data"];
    return std::vector<json>(lines.begin(), lines.end());
  }
};

TEST_F(ApiRouter, PublicPathsNeedNoKeyAndLeaveNoTrace) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    auto h = send("/v1/health", "", method);
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, R"({"status":"ok","version":"0.1.0"})");
  }
  EXPECT_EQ(send("/v1/openapi.json", "").body, R"({"openapi":"3.0.3"})");
  EXPECT_TRUE(usage_lines().empty());
}

TEST_F(ApiRouter, Statuses) {
  const std::string kNot =
      R"x({"error":"This query is not available over the API (it changes state or is management-only)"})x";
  // The key in both holds the two scopes, so a 403 for it comes from the query or its arguments,
  // while a 403 for read_only comes from the missing files scope. settings.config_compare has the
  // read scope but is refused in the rows that compare with "current"; with two dated values it
  // runs. A name outside the list is 404, and a listed one without a scope is 403.
  struct Case {
    std::string path, key, method, query, body;
    int status;
    std::string reply;  // empty: not compared
    bool runs;
  } cases[] = {
      {"/v1/query/hardware.cpu", both, "GET", "args=%7B%7D", "", 200, "", true},
      {"/v1/query/hardware.cpu", both, "GET", "args=%5B1%5D", "", 400, R"({"error":"Arguments must be a JSON object"})", false},
      {"/v1/query/hardware.cpu", both, "GET", "args=not-json", "", 400,
       R"x({"code":"invalid_input","message":"arguments are not valid JSON: syntax error at line 1, column 2 (byte 1)"})x",
       false},
      {"/v1/query/hardware.cpu", both, "GET", "args=", "", 200, "", true},
      {"/v1/query/hardware.cpu", both, "POST", "", "x", 400, R"({"error":"Body must be a JSON object"})", false},
      {"/v1/query/hardware.cpu", both, "POST", "", "5", 400, R"({"error":"Arguments must be a JSON object"})", false},
      {"/v1/query/hardware.cpu", both, "PUT", "", "", 405, R"({"error":"Use GET or POST"})", false},
      {"/v1/query/hardware.cpu", both, "get", "", "", 405, R"({"error":"Use GET or POST"})", false},
      {"/v1/query/no.such", both, "GET", "", "", 404, R"({"error":"Unknown query"})", false},
      {"/v1/query/hardware%2Ecpu", both, "GET", "", "", 404, R"({"error":"Unknown query"})", false},
      {"/v1/query/", both, "GET", "", "", 404, R"({"error":"Unknown query"})", false},
      {"/v1/query/api.keys", both, "GET", "", "", 403, kNot, false},
      {"/v1/query/app.prefs", both, "GET", "", "", 403, kNot, false},
      {"/v1/query/automation.run_now", both, "GET", "", "", 403, kNot, false},
      {"/v1/query/performance.benchmark_mem", both, "GET", "", "", 403, kNot, false},
      {"/v1/query/settings.config_compare", both, "GET",
       "args=%7B%22a%22%3A%22current%22%2C%22b%22%3A%22current%22%7D", "", 403, kNot, false},
      {"/v1/query/settings.config_compare", both, "POST", "", R"({"a":"20260101-000000","b":"current"})", 403, kNot,
       false},
      {"/v1/query/settings.config_compare", both, "POST", "", R"({"a":"20260101-000000","b":"20260102-000000"})", 200,
       "", true},
      {"/v1/query/files.list", read_only, "GET", "", "", 403, R"({"error":"Key lacks the 'files' scope"})", false},
      {"/v1/query/storage.downloads", read_only, "GET", "", "", 403, R"({"error":"Key lacks the 'files' scope"})",
       false},
      {"/v1/query/storage.caches", read_only, "GET", "", "", 200, "", true},
      {"/v1/query/app.version", read_only, "GET", "", "", 200, "", true},
      {"/v1/query/hardware.cpu", both, "GET", "args=%7B%22fail%22%3A1%7D", "", 400,
       R"({"code":"invalid_input","message":"missing argument 'x'"})", true},
      {"/v1/other", both, "GET", "", "", 404, R"({"error":"Not found. See /v1/openapi.json"})", false},
      {"/v1/query/hardware.cpu", "kzt_nope", "GET", "", "", 401, R"({"error":"Missing or invalid API key"})", false},
      {"/v1/query/hardware.cpu", "", "GET", "", "", 401, R"({"error":"Missing or invalid API key"})", false},
  };
  for (const auto& c : cases) {
    // ran collects over the whole test; without this, one row that runs would make later refusals
    // look as if they had run.
    ran.clear();
    auto r = send(c.path, c.key, c.method, c.query, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << "?" << c.query << " " << r.body;
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply) << c.path;
    }
    EXPECT_EQ(!ran.empty(), c.runs) << c.path << "?" << c.query;
  }
}

TEST_F(ApiRouter, ArgumentsReachTheQuery) {
  send("/v1/query/hardware.cpu", both, "GET", "x=1&args=%7B%22a%22%3A%22b+c%22%7D");
  send("/v1/query/hardware.cpu", both, "POST", "args=%7B%22q%22%3A1%7D", "");  // empty body: query string
  // With a body present the args parameter is ignored, so the query sees p and not q.
  send("/v1/query/hardware.cpu", both, "POST", "args=%7B%22q%22%3A1%7D", R"({"p":2})");
  send("/v1/query/hardware.cpu", both, "GET", "args=");
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0].second, json({{"a", "b c"}}));
  EXPECT_EQ(ran[1].second, json({{"q", 1}}));
  EXPECT_EQ(ran[2].second, json({{"p", 2}}));
  // Empty args reach the query as null, not as an empty object, so a query can meet either.
  EXPECT_TRUE(ran[3].second.is_null());
}

TEST_F(ApiRouter, RepliesAreRedacted) {
  auto r = send("/v1/query/hardware.cpu", both);
  // Checked first, because an error reply would lack the token as well and the search below would
  // prove nothing.
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("s3cr3tT0ken"), std::string::npos) << r.body;
}

TEST_F(ApiRouter, QueryListFollowsTheKeysScopes) {
  auto all = json::parse(send("/v1/queries", both).body);
  auto ro = json::parse(send("/v1/queries", read_only).body);
  // The four queries without a scope are left out even for the key that holds both scopes.
  // settings.config_compare is listed although some of its arguments are refused.
  EXPECT_EQ(all, json({"app.version", "files.list", "hardware.cpu", "settings.config_compare", "storage.caches",
                       "storage.downloads"}));
  EXPECT_EQ(ro, json({"app.version", "hardware.cpu", "settings.config_compare", "storage.caches"}));
}

TEST_F(ApiRouter, UsageLinesAndLastUsed) {
  send("/v1/query/hardware.cpu", both);
  send("/v1/other", both);
  send("/v1/queries", both);
  send("/v1/query/hardware.cpu", both, "POST", "", "x");  // no trace
  // Requests without a valid key, however many, write nothing.
  for (int i = 0; i < 50; ++i) {
    // A path of 16,387 bytes that ends in a two-byte character. Without a key its size must not
    // matter: nothing of it may reach the log.
    send("/" + std::string(16384, 'p') + "\xc3\xa9", "");
    send("/v1/query/hardware.cpu", "kzt_nope");
  }
  auto lines = usage_lines();
  ASSERT_EQ(lines.size(), 3u);
  // Newest first.
  EXPECT_EQ(lines[0]["query"], "queries");
  EXPECT_EQ(lines[1]["query"], "");
  EXPECT_EQ(lines[1]["status"], 404);
  EXPECT_EQ(lines[2]["query"], "hardware.cpu");
  EXPECT_EQ(lines[2]["key"], "both");
  EXPECT_TRUE(lines[2]["ms"].is_number_unsigned());
  for (const auto& k : load_keys()) EXPECT_EQ(static_cast<bool>(k.last_used), k.name == "both") << k.name;

  // A path cut inside a character loses the whole character.
  EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 3), "ab");
  // The last character is the two bytes C3 A9: with 3 bytes only C3 would fit, so both go; 4 bytes
  // keep it whole.
  EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

TEST_F(ApiRouter, OverTheLimitIsRefusedWithoutTrace) {
  const std::string id = load_keys()[0].id;
  // Fill this minute's window, then ask once more; a minute that turned
  // meanwhile makes the round start again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t minute = core::util::now_ms_system() / 60000;
    // Takes the window's slots through rate_allows itself, without running queries. The time
    // passed is fixed to the start of the minute, so the loop ends even if the clock moves on
    // meanwhile.
    while (rate_allows(id, minute * 60000)) {
    }
    auto r = send("/v1/query/hardware.cpu", both);
    if (core::util::now_ms_system() / 60000 != minute) continue;
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, R"({"error":"Rate limit: 300 requests per minute"})");
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(usage_lines().empty());
    EXPECT_FALSE(load_keys()[0].last_used);
    return;
  }
  FAIL() << "the minute kept turning";
}

// The transport's shares are counted per matched key: every spelling of a
// key's header is that key, a token that matches none is nobody's.
TEST_F(ApiRouter, KeyOfNamesTheMatchedKey) {
  const auto listed = load_keys();
  ASSERT_EQ(listed.size(), 2u);
  const std::string both_id = listed[0].id, ro_id = listed[1].id;
  auto of = [](std::optional<std::string> header) {
    Request r;
    if (header) r.headers["authorization"] = *header;
    return key_of(r);
  };
  // Blanks and tabs around the token are dropped, but the word Bearer is matched with its case,
  // and one character too many matches no key. No match and no header both give an empty string.
  struct Case {
    std::optional<std::string> header;
    std::string want;
  } cases[] = {
      {"Bearer " + both, both_id},
      {"Bearer   " + both, both_id},
      {"Bearer \t " + both + " \t", both_id},
      {"Bearer " + read_only, ro_id},
      {"Bearer " + both + "x", ""},
      {"bearer " + both, ""},
      {"Bearer", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(of(c.header), c.want) << c.header.value_or("(none)");
  // A revoked key is nobody's from then on.
  ASSERT_TRUE(revoke_key(ro_id));
  EXPECT_EQ(of("Bearer " + read_only), "");
  EXPECT_EQ(of("Bearer " + both), both_id);
}

// The time is an argument, so no waiting is needed, and the ids need no stored key.
TEST(ApiRateLimit, CalendarMinutes) {
  const int64_t minute = 29'000'000LL * 60000;  // the start of a minute
  for (int i = 1; i <= 300; ++i) ASSERT_TRUE(rate_allows("rate-a", minute + i)) << i;
  EXPECT_FALSE(rate_allows("rate-a", minute + 59'999));
  EXPECT_FALSE(rate_allows("rate-a", minute + 59'999));
  EXPECT_TRUE(rate_allows("rate-b", minute + 59'999));  // per key
  // One millisecond after a refusal the key is allowed again: the count belongs to the calendar
  // minute and does not slide over the last 60 seconds.
  EXPECT_TRUE(rate_allows("rate-a", minute + 60'000));  // the next minute starts again
  // Starts at 2 because the call above took the first of the 300 places.
  for (int i = 2; i <= 300; ++i) ASSERT_TRUE(rate_allows("rate-a", minute + 60'000 + i));
  // Earlier than the last call but in the same minute, so it meets the same full count.
  EXPECT_FALSE(rate_allows("rate-a", minute + 60'001));
}

}  // namespace
