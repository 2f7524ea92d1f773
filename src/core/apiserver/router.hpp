#pragma once
// What one request of the local API gets: the public paths, the key check,
// the rate limit, the list of queries and one query run. The query table and
// the dispatcher live above this layer and are handed in as a Catalog.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/apiserver/request.hpp"
#include "core/apiserver/scopes.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::apiserver {

struct Reply {
  uint16_t status = 200;
  std::string body;  // compact JSON, keys sorted
  // The bookkeeping of the request (last_used, the usage line), which the
  // transport runs once the client has its reply; whoever calls route
  // directly runs it too.
  std::function<void()> after;
};
Reply reply(uint16_t status, const json& body);
Reply error_reply(uint16_t status, std::string_view message);

inline constexpr uint32_t kRatePerMinute = 300;

inline constexpr std::string_view kNotServed =
    "This query is not available over the API (it changes state or is management-only)";

struct Catalog {
  // The query list with each name's scope (query_list's form).
  std::span<const Listed> queries;
  // The registry's dispatcher.
  std::function<AppResult<json>(std::string_view name, const json& args)> run;
  // The OpenAPI document (not wrapped).
  std::function<json()> openapi;
};

// One request, after the transport's own checks; exactly one reply.
Reply route(const Request& request, const Catalog& catalog);
// The reply to a request that needs neither a key nor the disk (the health
// check), or nothing; route gives the same.
std::optional<Reply> answer_at_once(const Request& request);

// The id of the key the request's bearer token matches, empty when it
// matches none: the transport counts its shares per key, however the header
// is spelled, and every request without a key shares one. The key list is
// read again only when its file changed.
std::string key_of(const Request& request);

// Counts one request of the key in the calendar minute of `now_ms`; false
// once the minute holds more than 300 (the refused request counts too).
bool rate_allows(std::string_view key_id, int64_t now_ms);

// At most `max` bytes of the text, cut before a character, not inside it.
std::string_view utf8_prefix(std::string_view text, size_t max);

}  // namespace core::apiserver
