/*
 * Builds two JSON records from the values handed in: the OpenAPI document and the status of the
 * local API. The scope of a listed query decides whether it counts as served, and openapi_document
 * and served_count apply the same test, so the paths and the total agree when both get the same
 * list. Settings, listener state and counts arrive as arguments, so the records are as current as
 * the caller's values.
 */
#include "core/apiserver/describe.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/apiserver/scopes.hpp"

namespace core::apiserver {

json openapi_document(uint16_t port, std::span<const Listed> queries) {
  json paths = json::object();
  // The empty security list lifts the document-wide bearer requirement for this path; without it,
  // generated clients would demand a key for the liveness check.
  paths["/v1/health"] = {{"get",
                          {{"summary", "Liveness check (no key needed)"},
                           {"security", json::array()},
                           {"responses", {{"200", {{"description", "OK"}}}}}}}};
  paths["/v1/queries"] = {{"get",
                           {{"summary", "Queries available to this key"},
                            {"responses", {{"200", {{"description", "List of query names"}}}}}}}};
  for (const auto& [name, scope] : queries) {
    if (!scope) continue;
    json get = {{"summary", fmt::format("{} (scope: {})", name, *scope)},
                {"parameters", json::array({{{"name", "args"},
                                             {"in", "query"},
                                             {"required", false},
                                             {"description", "URL-encoded JSON object of arguments"},
                                             {"schema", {{"type", "string"}}}}})},
                {"responses",
                 {{"200", {{"description", "{_availability, data, collected_at}"}}},
                  {"401", {{"description", "Missing/invalid key"}}},
                  {"403", {{"description", "Scope not granted"}}}}}};
    json post = {{"summary", fmt::format("{} with a JSON body of arguments", name)},
                 {"requestBody", {{"content", {{"application/json", {{"schema", {{"type", "object"}}}}}}}}},
                 {"responses", {{"200", {{"description", "Result"}}}}}};
    // The name goes into the path as it stands, and a name listed twice keeps the later entry.
    paths["/v1/query/" + name] = {{"get", std::move(get)}, {"post", std::move(post)}};
  }
  // The server address stops at the port because the paths already begin with /v1. The base_url in
  // status_record does include /v1.
  return {{"openapi", "3.0.3"},
          {"info",
           {{"title", "Zerlap Orvan local API"},
            {"version", ZORQ_VERSION},
            {"description", "Read-only local API. Send 'Authorization: Bearer <key>'."}}},
          {"servers", json::array({{{"url", fmt::format("http://127.0.0.1:{}", port)}}})},
          {"components", {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}}}},
          {"security", json::array({{{"bearer", json::array()}}})},
          {"paths", std::move(paths)}};
}

size_t served_count(std::span<const Listed> queries) {
  return static_cast<size_t>(std::count_if(queries.begin(), queries.end(), [](const Listed& q) { return q.scope; }));
}

// The port and base_url come from the settings, while listening and error come from the listener,
// so a configured port is reported even when nothing listens on it. A missing error becomes JSON
// null, which keeps the member present.
json status_record(const Settings& s, const ListenerStatus& l, size_t keys, size_t queries) {
  json scopes = json::array();
  for (const auto& row : scope_table()) scopes.push_back({{"id", row.id}, {"description", row.description}});
  return {{"enabled", s.enabled},
          {"port", s.port},
          {"listening", l.listening},
          {"error", l.error ? json(*l.error) : json(nullptr)},
          {"base_url", fmt::format("http://127.0.0.1:{}/v1", s.port)},
          {"scopes", std::move(scopes)},
          {"keys", keys},
          {"queries", queries},
          {"security",
           "Bound to 127.0.0.1 only \u00b7 API keys hashed (SHA-256) \u00b7 read-only \u00b7 browser cross-origin "
           "requests and foreign Host headers rejected \u00b7 300 requests/min per key"}};
}

}  // namespace core::apiserver
