// API keys: creation rules, what the file holds (a digest, never the
// secret, mode 0600), listing, revocation and last_used under concurrent
// changes of the key file.
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/keys.hpp"
#include "core/store/record.hpp"
#include "support/fixtures.hpp"

namespace {
using namespace core::apiserver;
using nlohmann::json;

// Gives every test an empty key store: both environment variables point into a fresh temporary
// directory, and the key and usage functions then work on files there. Members are built in
// declaration order, and config and data read dir.path, so dir has to stay first; it is also
// destroyed last, after both variables' guards.
struct ApiKeys : ::testing::Test {
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv config{"ZORQ_CONFIG_DIR", (dir.path / "config").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};

  std::string make(const json& args) {
    auto r = create_key(args);
    if (!r) return "error: " + r.error().message;
    return r->value["data"]["key"].get<std::string>();
  }
  std::string refusal(const json& args) {
    auto r = create_key(args);
    return r ? std::string("accepted") : r.error().message;
  }
};

TEST_F(ApiKeys, NameAndScopeRules) {
  const std::string kName = "Give the key a name (≤60 characters)";
  struct Case {
    json args;
    std::string refusal;  // empty: accepted
    // Compared for accepted rows only. The table shows the fallback: no scopes, or a value that is
    // not an array, gives read, while an empty array is refused; in ["read", 5] the number is
    // dropped and read stays.
    std::vector<std::string> scopes;
  } cases[] = {
      {{{"name", std::string(60, 'x')}}, "", {"read"}},
      {{{"name", std::string(61, 'x')}}, kName, {}},
      {{{"name", "\u00e9" + std::string(59, 'x')}}, "", {"read"}},  // 60 characters, 61 bytes
      {{{"name", "   "}}, kName, {}},
      {{{"name", 5}}, kName, {}},
      {json::array(), kName, {}},
      {{{"name", "n"}, {"scopes", json::array({"files"})}}, "", {"files"}},
      {{{"name", "n"}, {"scopes", json::array()}}, "Unknown scope", {}},
      {{{"name", "n"}, {"scopes", json::array({"admin"})}}, "Unknown scope", {}},
      {{{"name", "n"}, {"scopes", json::array({"read", 5})}}, "", {"read"}},
      {{{"name", "n"}, {"scopes", json::array({"read", "read"})}}, "", {"read", "read"}},
      {{{"name", "n"}, {"scopes", "files"}}, "", {"read"}},
      {{{"name", ""}, {"scopes", json::array({"admin"})}}, kName, {}},  // name first
  };
  // The rows share one key file, so accepted keys pile up: six here and one more after the loop,
  // well under the limit of 20 that LimitRevokeAndIds checks. Adding many accepted rows would run
  // into that refusal.
  for (const auto& c : cases) {
    auto r = create_key(c.args);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << c.args.dump() << ": " << r.error().message;
      auto stored = load_keys();
      ASSERT_FALSE(stored.empty());
      EXPECT_EQ(stored.back().scopes, c.scopes) << c.args.dump();
    } else {
      ASSERT_FALSE(r) << c.args.dump();
      EXPECT_EQ(r.error().message, c.refusal) << c.args.dump();
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    }
  }
  ASSERT_TRUE(create_key({{"name", "  spaced  "}}));
  EXPECT_EQ(load_keys().back().name, "spaced");
}

TEST_F(ApiKeys, SecretIsShownOnceAndStoredAsDigest) {
  auto r = create_key({{"name", "t"}, {"scopes", json::array({"read", "files"})}});
  ASSERT_TRUE(r);
  const json& d = r->value["data"];
  const std::string secret = d["key"];
  // 4 characters of "kzt_" plus 48 hex digits.
  ASSERT_EQ(secret.size(), 52u);
  EXPECT_EQ(secret.rfind("kzt_", 0), 0u);
  // Starts at index 4 because the letters of the prefix are not hex digits and would be reported
  // at once.
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(d["note"], "Copy this key now. It is stored only as a hash and cannot be shown again.");

  const auto file = zorq_test::read_file(keys_path());
  // The file does hold the first 8 characters as the key's prefix, so the search is for all 48
  // digits; leaving out "kzt_" also catches a secret saved without it.
  EXPECT_EQ(file.find(secret.substr(4)), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(keys_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto keys_now = load_keys();
  ASSERT_EQ(keys_now.size(), 1u);
  // SHA-256 of "kzt_" + 48 zeros, computed apart from this code (sha256sum).
  EXPECT_EQ(hash_token(std::string_view("kzt_000000000000000000000000000000000000000000000000")),
            "f68d211b353faff9d713e18f2c6f713a9e60e1db6d6eb8d9fb7fc2f1331d21e6");
  EXPECT_EQ(keys_now[0].hash, hash_token(std::string_view(secret)));
  EXPECT_EQ(keys_now[0].prefix, secret.substr(0, 8));
  EXPECT_EQ(keys_now[0].id, d["id"]);
  EXPECT_FALSE(keys_now[0].last_used);

  // The listing: prefix with an ellipsis, no digest, last_used null.
  json list = keys().value["data"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["prefix"], secret.substr(0, 8) + "\u2026");
  EXPECT_TRUE(list[0]["last_used"].is_null());
  EXPECT_FALSE(list[0].contains("hash"));
  EXPECT_EQ(list[0].dump().find(keys_now[0].hash), std::string::npos);
}

TEST_F(ApiKeys, LimitRevokeAndIds) {
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto r = create_key({{"name", "k" + std::to_string(i)}});
    ASSERT_TRUE(r);
    ids.insert(r->value["data"]["id"].get<std::string>());
  }
  EXPECT_EQ(ids.size(), 20u);  // made within a few milliseconds, yet all distinct
  EXPECT_EQ(refusal({{"name", "one more"}}), "At most 20 API keys");

  const auto before = zorq_test::read_file(keys_path());
  // k0 is a name, and revoking goes by id, so nothing matches; the file must stay the same byte
  // for byte.
  auto unknown = revoke_key("k0");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Key not found");
  EXPECT_EQ(zorq_test::read_file(keys_path()), before);

  const std::string id = *ids.begin();
  auto r = revoke_key(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value["data"], json({{"revoked", id}}));
  EXPECT_EQ(load_keys().size(), 19u);
  EXPECT_TRUE(create_key({{"name", "after revoke"}}));
  EXPECT_EQ(load_keys().size(), 20u);
}

TEST_F(ApiKeys, LastUsedNeverRevivesARevokedKey) {
  auto a = create_key({{"name", "a"}});
  auto b = create_key({{"name", "b"}});
  ASSERT_TRUE(a && b);
  const std::string ida = a->value["data"]["id"], idb = b->value["data"]["id"];
  EXPECT_TRUE(touch_key(ida));
  ASSERT_TRUE(revoke_key(ida));
  // A touch after the revocation must report failure and must not write the key back, hence the
  // reload that finds b alone.
  EXPECT_FALSE(touch_key(ida));
  auto now = load_keys();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, idb);

  // Many writers at once: touches of b and creations never lose one another.
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Odd threads (1, 3, 5) touch b ten times each, even ones (0, 2, 4) create three keys
        // each. With b that makes 1 + 9 = 10 keys, below the limit of 20, so a missing key means a
        // lost write and not a refusal.
        if (t % 2) touch_key(idb);
        else if (i < 3) (void)create_key({{"name", "c" + std::to_string(t) + std::to_string(i)}});
      }
    });
  for (auto& th : threads) th.join();
  auto end = load_keys();
  EXPECT_EQ(end.size(), 1u + 3 * 3);
  EXPECT_TRUE(end[0].last_used);
}

TEST_F(ApiKeys, UsageIsNewestFirstAndBounded) {
  // Zero-padded, so text order is time order; 304 gives 00:05:04.
  auto ts = [](int i) { return fmt::format("2026-01-01T00:{:02}:{:02}+00:00", i / 60, i % 60); };
  auto mine = usage_log("k1"), theirs = usage_log("k2");
  // Even numbers go to k1 and odd ones to k2, so newest-first order can only come from merging the
  // two logs.
  for (int i = 0; i < 305; ++i) ASSERT_TRUE((i % 2 ? theirs : mine).append(json{{"n", i}, {"ts", ts(i)}}));
  json lines = usage().value["data"];
  // 305 lines were written and 300 come back, 304 down to 5; the five oldest, 0 to 4, are left
  // out.
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[0]["n"], 304);
  EXPECT_EQ(lines[1]["n"], 303);
  EXPECT_EQ(lines[299]["n"], 5);
}

// However much one key is used, another key's lines stay, and the record
// grows with the keys, not with the requests.
TEST_F(ApiKeys, OneKeysTrafficKeepsAnothersLines) {
  ASSERT_TRUE(usage_log("quiet").append(json{{"key", "quiet"}, {"ts", "2026-01-01T00:00:00+00:00"}}));
  auto busy = usage_log("busy");
  const std::string pad(200, 'x');
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(busy.append(json{{"key", "busy"}, {"pad", pad}}));
  // 3000 lines of over 200 bytes are more than 600,000 bytes, while the bound is 128,512, so older
  // lines must have been dropped along the way.
  EXPECT_LE(busy.total_bytes(), 2 * 64'000u + 512u);
  auto quiet = usage_log("quiet").read_recent(10);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0]["key"], "quiet");
  // An id that is not one of ours never names a path.
  EXPECT_EQ(usage_log("../x").path.filename(), "other.jsonl");
}

}  // namespace
