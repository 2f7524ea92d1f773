#include "core/util/redact.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

using core::json;
using core::util::redact;
using core::util::redact_value;

namespace {

struct RedactCase {
  const char* name;
  std::string in;
  std::string want;
};

const std::string kKeyBody =
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
    "VJTUt9Us8cKjMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n";

std::string pem(const std::string& label) {
  return "-----BEGIN " + label + "-----\n" + kKeyBody + "-----END " + label + "-----";
}

TEST(Redact, Table) {
  const std::vector<RedactCase> cases = {
      {"no secrets", "plain text: nothing to see, 42 = answer", "plain text: nothing to see, 42 = answer"},
      {"empty", "", ""},
      {"pem block with text around", "before\n" + pem("RSA PRIVATE KEY") + "\nafter",
       "before\n[REDACTED PRIVATE KEY]\nafter"},
      {"two pem blocks keep the text between",
       pem("PRIVATE KEY") + " middle " + pem("EC PRIVATE KEY") + "!",
       "[REDACTED PRIVATE KEY] middle [REDACTED PRIVATE KEY]!"},
      {"pem labels may differ", "x" + std::string("-----BEGIN OPENSSH PRIVATE KEY-----abc-----END PRIVATE KEY-----y"),
       "x[REDACTED PRIVATE KEY]y"},
      {"pem without end masks to the end", "log: " + std::string("-----BEGIN PRIVATE KEY-----\nMIIEvQ\nsecret"),
       "log: [REDACTED PRIVATE KEY]"},
      {"public key and certificate untouched", pem("PUBLIC KEY") + pem("CERTIFICATE"),
       pem("PUBLIC KEY") + pem("CERTIFICATE")},
      {"url credentials", "git clone https://ann:s3cr3t@example.com/x.git",
       "git clone https://[REDACTED]@example.com/x.git"},
      {"url capital scheme untouched", "HTTPS://ann:s3cr3t@example.com", "HTTPS://ann:s3cr3t@example.com"},
      {"url leading capital kept in front", "Https://ann:s3cr3t@example.com", "Https://[REDACTED]@example.com"},
      {"url digits before scheme kept", "9git+ssh://u:p@h", "9git+ssh://[REDACTED]@h"},
      {"url user without password untouched", "ssh://ann@example.com", "ssh://ann@example.com"},
      {"url password may hold a colon", "redis://u:p:q@h:6379", "redis://[REDACTED]@h:6379"},
      {"bearer", "curl -H 'X: Bearer abc.def-ghi'", "curl -H 'X: Bearer [REDACTED]'"},
      {"bearer capitals two blanks", "BEARER  tok123==", "BEARER [REDACTED]"},
      {"basic with padding", "basic\tdXNlcjpwYXNz==rest", "basic [REDACTED]rest"},
      {"bearer inside a word untouched", "xbearer abc", "xbearer abc"},
      {"authorization header", "Authorization: Bearer abc123",
       "Authorization:[REDACTED] [REDACTED]"},
      {"github token", "use ghp_abcdefghijklmnopqrstuvwxyz0123 now", "use [REDACTED TOKEN] now"},
      {"github other prefixes", "gho_ABCDEFGHIJKLMNOPQRST ghs_ABCDEFGHIJKLMNOPQRST ghr_ABCDEFGHIJKLMNOPQRST",
       "[REDACTED TOKEN] [REDACTED TOKEN] [REDACTED TOKEN]"},
      {"github 19 chars untouched", "ghp_abcdefghijklmnopqrs", "ghp_abcdefghijklmnopqrs"},
      {"token after a letter untouched", "xghp_abcdefghijklmnopqrstuvwxyz", "xghp_abcdefghijklmnopqrstuvwxyz"},
      {"token after underscore untouched", "_sk-abcdefghijklmnopqrstuvwx", "_sk-abcdefghijklmnopqrstuvwx"},
      {"token after digit untouched", "1AKIAABCDEFGHIJKLMNOP", "1AKIAABCDEFGHIJKLMNOP"},
      {"gitlab", "glpat-abcdefghij_klmnopqrst-", "[REDACTED TOKEN]-"},
      {"slack", "xoxb-1234567890-abc", "[REDACTED TOKEN]"},
      {"openai", "key sk-proj_abcdefghijklmnopqrstu end", "key [REDACTED TOKEN] end"},
      {"aws", "id AKIAIOSFODNN7EXAMPLE.", "id [REDACTED TOKEN]."},
      {"aws seventeenth char untouched", "AKIAIOSFODNN7EXAMPLEX", "AKIAIOSFODNN7EXAMPLEX"},
      {"pair with token value", "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz",
       "GITHUB_TOKEN=[REDACTED] TOKEN]"},
      {"pair quoted two words", "password = \"two words\" tail", "password=[REDACTED] tail"},
      {"pair single quoted", "db_pass: 'a b'", "db_pass:[REDACTED]"},
      {"pair unclosed quote", "password=\"two words", "password=[REDACTED] words"},
      {"pair author line", "author: Ann", "author:[REDACTED]"},
      {"pair api key spellings", "apikey=1 api_key=2 API-KEY=3 access_key:4 privatekey=5",
       "apikey=[REDACTED] api_key=[REDACTED] API-KEY=[REDACTED] access_key:[REDACTED] "
       "privatekey=[REDACTED]"},
      {"pair added words", "SLACK_WEBHOOK=https://h/x SENTRY_DSN=abc DATABASE_URL=pg",
       "SLACK_WEBHOOK=[REDACTED] SENTRY_DSN=[REDACTED] DATABASE_URL=[REDACTED]"},
      {"pair dotted name", "spring.datasource.password=x", "spring.datasource.password=[REDACTED]"},
      {"pair name after unicode letter untouched", "épassword=x", "épassword=x"},
      {"pair without value untouched", "password=   ", "password=   "},
      {"lead word, a linking word, the value", "password is hunter2", "password is [REDACTED]"},
      {"ordinary pair untouched", "user=ann home=/home/ann", "user=ann home=/home/ann"},
      {"pair value spans nbsp", "token=\u00a0abc", "token=[REDACTED]"},
      {"json member", R"({"password":"x y","user":"ann"})", R"({"password":"[REDACTED]","user":"ann"})"},
      {"json member spaced", R"({"api_key" : "abc", "n": 1})", R"({"api_key":"[REDACTED]", "n": 1})"},
      {"json member with escapes", R"({"token":"a\"b c"})", R"({"token":"[REDACTED]"})"},
      {"json member number", R"({"secret": 1234, "a": 2})", R"({"secret":"[REDACTED]", "a": 2})"},
      {"json inside json string", R"("{\"password\":\"hunter2\",\"u\":1}")",
       R"("{\"password\":\"[REDACTED]\",\"u\":1}")"},
      {"json member with token", R"({"auth":"Bearer abc"})", R"({"auth":"[REDACTED]"})"},
      {"url and pair together", "DATABASE_URL=postgres://u:p@h/db", "DATABASE_URL=[REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.want) << c.name;
}

// Secrets that have no "name=" in front of them: the program's own API keys,
// chat webhook addresses under any name, and values given as the next word
// of a command line.
TEST(Redact, KeysWebhooksAndOptionValues) {
  const std::string key = "kzt_" + std::string(48, 'a').replace(0, 8, "0123456f");
  const std::vector<RedactCase> cases = {
      {"own api key piped", "echo " + key + " | tool", "echo [REDACTED TOKEN] | tool"},
      {"own api key in prose", "my key is " + key + ", please help", "my key is [REDACTED TOKEN], please help"},
      {"own api key capitals", "(kzt_" + std::string(48, 'F') + ")", "([REDACTED TOKEN])"},
      {"47 digits untouched", "kzt_" + std::string(47, 'a'), "kzt_" + std::string(47, 'a')},
      {"49 digits untouched", "kzt_" + std::string(49, 'a'), "kzt_" + std::string(49, 'a')},
      {"slack webhook", "notify https://hooks.slack.com/services/T000/B000/XXXXXXXX done",
       "notify https://hooks.slack.com/services/[REDACTED] done"},
      {"discord webhook", "url: https://discord.com/api/webhooks/123/abc-DEF",
       "url: https://discord.com/api/webhooks/[REDACTED]"},
      {"discord webhook bare", "https://discordapp.com/api/v10/webhooks/123/abc",
       "https://discordapp.com/api/v10/webhooks/[REDACTED]"},
      {"teams webhook", "https://contoso.webhook.office.com/webhookb2/a-b@c/IncomingWebhook/d/e",
       "https://contoso.webhook.office.com/webhookb2/[REDACTED]"},
      {"teams workflow", "https://prod-01.westus.logic.azure.com:443/workflows/abc/triggers/manual?sig=XYZ",
       "https://prod-01.westus.logic.azure.com:443/workflows/[REDACTED]"},
      {"mattermost webhook", "send to https://chat.example.org/hooks/xi3ka8yqd7g9tn1dbzbpo4p8ia",
       "send to https://chat.example.org/hooks/[REDACTED]"},
      {"telegram bot", "https://api.telegram.org/bot123456:AAE-secret/sendMessage",
       "https://api.telegram.org/bot[REDACTED]"},
      {"google chat", "https://chat.googleapis.com/v1/spaces/AAA/messages?key=k&token=t",
       "https://chat.googleapis.com/v1/spaces/[REDACTED]"},
      {"ordinary url untouched", "https://example.com/docs/hooks.html https://slack.com/intl",
       "https://example.com/docs/hooks.html https://slack.com/intl"},
      {"token option", "deploy --token abc123secret --verbose", "deploy --token [REDACTED] --verbose"},
      {"password option quoted", "tool --password 'two words' x", "tool --password [REDACTED] x"},
      {"named parts", "gh --client-secret s1 --api-key s2 -passin s3 --db_password s4",
       "gh --client-secret [REDACTED] --api-key [REDACTED] -passin [REDACTED] --db_password [REDACTED]"},
      {"option followed by option untouched", "psql --no-password --token --host h",
       "psql --no-password --token --host h"},
      {"option at line end untouched", "--token\nvalue", "--token\nvalue"},
      {"no- option untouched", "tool --no-password db", "tool --no-password db"},
      {"ordinary options untouched", "ls --passive-mode x --author ann -p 22", "ls --passive-mode x --author ann -p 22"},
      {"sshpass", "/usr/bin/sshpass -p hunter2 ssh -p 22 host", "/usr/bin/sshpass -p [REDACTED] ssh -p 22 host"},
      {"sshpass attached", "sshpass -phunter2 ssh host", "sshpass -p[REDACTED] ssh host"},
      {"mysql attached", "mysql -u root -phunter2 shop", "mysql -u root -p[REDACTED] shop"},
      {"mysql prompt form untouched", "mysql -u root -p shop", "mysql -u root -p shop"},
      {"redis", "redis-cli -h h -a hunter2 ping", "redis-cli -h h -a [REDACTED] ping"},
      {"curl user", "curl -u ann:hunter2 https://h/", "curl -u [REDACTED] https://h/"},
      {"program ends with its line", "sshpass -p a ssh h\nscp -p b c", "sshpass -p [REDACTED] ssh h\nscp -p b c"},
      {"masked value kept", "--token [REDACTED TOKEN]", "--token [REDACTED TOKEN]"},
      {"generic webhook", "curl -X POST https://ops.example.net/api/notify/8f3b1c9e2d7a4f6b8c1e3d5a/run?x=1 -d x",
       "curl -X POST https://ops.example.net/api/notify/[REDACTED] -d x"},
      {"webhook token in a quoted url", "url=\"https://h.example/in/AbC9dEf8GhI7jKl6MnO5pQ\"",
       "url=\"https://h.example/in/[REDACTED]\""},
      {"ordinary long url untouched", "https://example.com/blog/2024-01-15-release-notes-for-version-2",
       "https://example.com/blog/2024-01-15-release-notes-for-version-2"},
      {"token in free text", "the token abc123secret works", "the token [REDACTED] works"},
      {"password in free text", "Password: hunter22, ok; password hunter22", "Password:[REDACTED] ok; password [REDACTED]"},
      // The word after a lead word is masked whatever its letters.
      {"any word after a lead", "the token expired; password reset 2 times",
       "the token [REDACTED] password [REDACTED] 2 times"},
      {"letters-only word after a lead", "my token LettersOnly", "my token [REDACTED]"},
      // Words of the sentence and pairs masked already are not values.
      {"sentence after a lead", "Failed password for invalid user admin from 203.0.113.9",
       "Failed password for invalid user admin from 203.0.113.9"},
      {"masked pair after a lead", "secret password=hunter2 refused", "secret password=[REDACTED] refused"},
      {"letters-only webhook path", "app --notify https://example.org/webhook/LettersOnlyPath -v",
       "app --notify https://example.org/webhook/[REDACTED] -v"},
      {"secret path segment", "https://h.example/token/abc/x?y", "https://h.example/token/[REDACTED]"},
      {"lead word as a path segment at the end", "https://h.example/docs/webhook", "https://h.example/docs/webhook"},
      // Keys are words: a program's name that holds one is no key.
      {"program named like a key", "gpasswd: user 'x' does not exist", "gpasswd: user 'x' does not exist"},
      {"words that hold a key word", "bypass: on; compass: north", "bypass: on; compass: north"},
      {"key parts of a name", "userPassword: a X-Auth-Token: b client_secret: c",
       "userPassword:[REDACTED] X-Auth-Token:[REDACTED] client_secret:[REDACTED]"},
      {"-p of any program", "node server.js -p s3cretPass9 --port 3000", "node server.js -p [REDACTED] --port 3000"},
      {"-p port, mapping and name untouched", "docker run -p 8080:80 x; cargo build -p mycrate; mkdir -p /a/b1c2d3",
       "docker run -p 8080:80 x; cargo build -p mycrate; mkdir -p /a/b1c2d3"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.in), c.want) << c.name;
}

TEST(Redact, InvalidUtf8PassesThrough) {
  std::string in = "a\xff\xfe password=\xc3 b\x80";
  std::string out = redact(in);
  EXPECT_EQ(out, "a\xff\xfe password=[REDACTED] b\x80");
}

TEST(RedactValue, Members) {
  json in = {{"password", 1234},
             {"token", nullptr},
             {"session", {{"inner", "Bearer abc"}, {"n", 1}}},
             {"keyboard", "token=abc"},
             {"api_key", true},
             {"list", {"ghp_abcdefghijklmnopqrstuvwxyz", "plain"}},
             {"n", 3.5}};
  json want = {{"password", "[REDACTED]"},
               {"token", nullptr},
               {"session", {{"inner", "Bearer [REDACTED]"}, {"n", 1}}},
               {"keyboard", "token=[REDACTED]"},
               {"api_key", "[REDACTED]"},
               {"list", {"[REDACTED TOKEN]", "plain"}},
               {"n", 3.5}};
  EXPECT_EQ(redact_value(in), want);
}

TEST(RedactValue, ArrayOrderAndOrderedKeys) {
  json arr = {"b https://u:p@h", "a", "Basic Zm9v"};
  EXPECT_EQ(redact_value(arr), (json{"b https://[REDACTED]@h", "a", "Basic [REDACTED]"}));
  core::ordered_json o = core::ordered_json::object();
  o["z"] = "x";
  o["secret"] = "y";
  o["a"] = 1;
  auto r = redact_value(o);
  EXPECT_EQ(r.dump(), R"({"z":"x","secret":"[REDACTED]","a":1})");
}

// Random and truncated inputs built from the pieces the patterns look for:
// no crash or hang, the same answer every time, and a secret placed after
// the noise never survives. Full idempotence does not hold in general
// (password="a"b masks to password=[REDACTED]b, whose second pass takes in
// the b), so masked text is checked for it separately.
TEST(Redact, Randomised) {
  const std::vector<std::string> pieces = {
      "-----BEGIN ", "PRIVATE KEY-----", "-----END ", "RSA ", "a://", "b:c", "@", "/", " ",
      "\n", "\t", "bearer ", "Basic ", "ghp_", "glpat-", "xoxb-", "sk-", "AKIA", "ABCDEFGHIJ",
      "0123456789", "password", "token", "=", ":", "\"", "'", "\\\"", "{", "}", ",", "é",
      "\xc2\x85", "\xff", "\xe2\x80\xa8", "_", "-", ".", "x", "--token", "sshpass", "-p", "kzt_",
      "https://hooks.slack.com/services/"};
  std::mt19937 rng(20240501);
  for (int iter = 0; iter < 3000; ++iter) {
    std::string s;
    int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
    if (!s.empty() && rng() % 3 == 0) s.resize(rng() % s.size());  // truncated, maybe mid-character
    std::string once = redact(s);
    EXPECT_EQ(redact(s), once) << "not deterministic: " << s;
    // A second pass finds nothing new to expose: it may only take in text
    // that follows a closed quote, never give text back.
    EXPECT_LE(redact(once).size(), once.size()) << s;
    // A token placed after any noise is masked, by one step or another.
    std::string tail = redact(s + "\n ghp_SENTINEL0123456789abcdef ");
    EXPECT_EQ(tail.find("SENTINEL"), std::string::npos) << s;
  }
}

TEST(Redact, IdempotentOnMaskedText) {
  const std::vector<std::string> inputs = {
      "Authorization: Bearer abc", "password = \"a b\"", pem("PRIVATE KEY"),
      "https://u:p@h", R"({"token":"x"})", "AKIAIOSFODNN7EXAMPLE", "x=1 secret:2"};
  for (const auto& in : inputs) {
    std::string once = redact(in);
    EXPECT_EQ(redact(once), once) << in;
  }
}

// Long runs that almost match each pattern must stay linear; a generous
// bound that only a quadratic scan would exceed.
TEST(Redact, AdversarialInputsFinish) {
  const std::vector<std::string> units = {
      "-----BEGIN ", "-----BEGIN PRIVATE KEY-----", "-----END ", "a://b:c", "a", "bearer ",
      "ghp_abcdefghijklmnopqrs ", "password", "password.", "a.", "sk-", "\"password\"",
      "password=\"", ". ", "AKIA", "https://a.", "https://a.b/hooks", "--token ", "sshpass -p", "kzt_0"};
  for (const auto& u : units) {
    std::string s;
    while (s.size() < (256u << 10)) s += u;
    auto t0 = std::chrono::steady_clock::now();
    std::string out = redact(s);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0)
                  .count();
    EXPECT_LT(ms, 5000) << "unit '" << u << "'";
  }
}

}  // namespace
