/*
 * Turns one parsed request into one JSON reply. The route function serves the health check and the
 * OpenAPI document before it looks at any key, then matches the bearer token, counts the request
 * against the key's minute and passes it to route_keyed, which checks scope and arguments before
 * running the query. The usage line and the key's stamp travel in the reply's callback and are
 * written only when the caller runs it. The rate windows and the key cache of key_of are shared by
 * all threads, each under its own mutex.
 */
#include "core/apiserver/router.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/keys.hpp"
#include "core/apiserver/scopes.hpp"
#include "core/json.hpp"
#include "core/util/file_version.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace core::apiserver {

Reply reply(uint16_t status, const json& body) { return {status, core::json_io::dump_compact(body), {}}; }

Reply error_reply(uint16_t status, std::string_view message) { return reply(status, json{{"error", message}}); }

std::string_view utf8_prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte cut off, so a continuation byte there means the cut falls inside a
  // character. For "aé" (3 bytes) and max 2, text[2] is the second byte of "é"; n steps back to 1
  // and "a" remains.
  size_t n = max;
  while (n > 0 && core::util::is_utf8_continuation(text[n])) --n;
  return text.substr(0, n);
}

namespace {

struct Window {
  int64_t minute = 0;
  uint32_t count = 0;
};
// One window per key id, reused when the minute changes and not erased, so the map grows with the
// ids seen rather than with the requests.
std::mutex g_rate_mutex;
std::map<std::string, Window, std::less<>> g_rate;

void append_usage(std::string_view key_id, const json& line) {
  // The usage log is a record, not a gate: a failed append changes no reply.
  (void)usage_log(key_id).append(line);
}

bool holds(const Key& key, std::string_view scope) {
  return std::find(key.scopes.begin(), key.scopes.end(), scope) != key.scopes.end();
}

// The answer to an authenticated request, with the usage line's query; a
// nullopt reply is the unparsable POST body, which leaves no trace.
struct Routed {
  Reply reply;
  std::string query;
  // When false, route returns the reply without a callback: neither the usage line nor the key's
  // stamp is written.
  bool traced = true;
};

Routed route_keyed(const Request& r, const Key& key, const Catalog& c) {
  constexpr std::string_view kQueryPrefix = "/v1/query/";
  if (r.path == "/v1/queries") {
    json names = json::array();
    for (const auto& q : c.queries)
      if (q.scope && holds(key, *q.scope)) names.push_back(q.name);
    return {reply(200, names), "queries"};
  }
  if (!r.path.starts_with(kQueryPrefix)) return {error_reply(404, "Not found. See /v1/openapi.json"), ""};

  // The rest of the path is taken undecoded and may hold anything, even another slash; only an
  // exact match in find_listed gets further.
  std::string name = r.path.substr(kQueryPrefix.size());
  if (r.method != "GET" && r.method != "POST") return {error_reply(405, "Use GET or POST"), name};
  const Listed* listed = find_listed(c.queries, name);
  if (!listed) return {error_reply(404, "Unknown query"), name};
  const auto& scope = listed->scope;
  if (!scope) return {error_reply(403, kNotServed), name};
  if (!holds(key, *scope)) return {error_reply(403, fmt::format("Key lacks the '{}' scope", *scope)), name};

  json args;
  // A POST with a body ignores "args=" in the target; a POST with an empty body falls through to
  // it, like a GET.
  if (r.method == "POST" && !r.body.empty()) {
    auto parsed = core::json_io::parse(r.body);
    if (!parsed) return {error_reply(400, "Body must be a JSON object"), name, false};
    args = std::move(parsed).value();
  } else if (auto text = args_param(r.query)) {
    auto a = parse_args(url_decode(*text));
    if (!a) return {reply(400, a.error().to_json()), name};
    args = std::move(a).value();
  }
  // Null passes: it stands for a call without arguments.
  if (!args.is_null() && !args.is_object()) return {error_reply(400, "Arguments must be a JSON object"), name};
  if (refused_arguments(name, args)) return {error_reply(403, kNotServed), name};

  auto result = c.run(name, args);
  if (!result) return {reply(400, result.error().to_json()), name};
  return {reply(200, core::util::redact_value(*result)), name};
}

}  // namespace

bool rate_allows(std::string_view key_id, int64_t now_ms) {
  const int64_t minute = now_ms / 60000;
  std::lock_guard lk(g_rate_mutex);
  auto it = g_rate.find(key_id);
  // A new entry starts at 0 because it falls through to the increment below; a window from another
  // minute restarts at 1 and returns at once. Both have counted this request.
  if (it == g_rate.end()) it = g_rate.emplace(std::string(key_id), Window{minute, 0}).first;
  Window& w = it->second;
  if (w.minute != minute) {
    w = {minute, 1};
    return true;
  }
  // Stopping at the maximum keeps the count from wrapping to 0, which would let a refused key in
  // again. The 300th request of a minute passes, the 301st does not.
  if (w.count < UINT32_MAX) ++w.count;
  return w.count <= kRatePerMinute;
}

std::string key_of(const Request& r) {
  auto digest = hash_token(bearer_token(r.header("authorization")));
  if (!digest) return {};
  static std::mutex m;
  static std::filesystem::path seen_path;
  static std::optional<core::util::FileVersion> seen;
  static std::vector<Key> keys;
  std::lock_guard lk(m);
  const auto path = keys_path();
  // The version is taken before the keys are loaded: if the file changes in between, the stored
  // version is the older one and the next call loads again.
  const auto now = core::util::file_version(path);
  if (seen != now || seen_path != path) {
    keys = load_keys();
    seen = now;
    seen_path = path;
  }
  auto at = find_key(*digest, keys);
  return at ? keys[*at].id : std::string();
}

std::optional<Reply> answer_at_once(const Request& r) {
  if (r.path == "/v1/health") return reply(200, json{{"status", "ok"}, {"version", ZORQ_VERSION}});
  return std::nullopt;
}

Reply route(const Request& r, const Catalog& c) {
  if (auto now = answer_at_once(r)) return *now;
  if (r.path == "/v1/openapi.json") return reply(200, c.openapi());

  const auto started = std::chrono::steady_clock::now();
  const std::vector<Key> keys = load_keys();
  auto digest = hash_token(bearer_token(r.header("authorization")));
  std::optional<size_t> at = digest ? find_key(*digest, keys) : std::nullopt;
  // Any local process can knock without a key: such knocks write nothing,
  // or they would push the keys' own lines out of the record.
  if (!at) return error_reply(401, "Missing or invalid API key");
  const Key& key = keys[*at];
  // Counted before the path is looked at, so a keyed request that ends in 404 or 403 uses up the
  // allowance too.
  if (!rate_allows(key.id, core::util::now_ms_system()))
    return error_reply(429, fmt::format("Rate limit: {} requests per minute", kRatePerMinute));

  Routed out = route_keyed(r, key, c);
  if (!out.traced) return out.reply;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // Two saves with their flushes: after the reply, not before it. A key
  // already stamped with this second needs no new stamp.
  out.reply.after = [id = key.id, name = key.name, stamped = key.last_used, query = std::move(out.query),
                     status = out.reply.status, ms] {
    const std::string now = core::util::now_iso();
    if (stamped != now) touch_key(id);
    append_usage(id, json{{"key", name},
                      {"key_id", id},
                      {"query", query},
                      {"status", status},
                      {"ms", static_cast<uint64_t>(ms)},
                      {"ts", now}});
  };
  return out.reply;
}

}  // namespace core::apiserver
