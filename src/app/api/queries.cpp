/*
 * Ties query names such as "api.status" to their handler functions in a table fixed at compile
 * time. Rows whose function takes input also state how that input is passed to it.
 */
#include "app/api/queries.hpp"

#include <nlohmann/json.hpp>

#include "core/apiserver/keys.hpp"
#include "app/api/api.hpp"
#include "modules/row.hpp"

namespace app::api {
namespace {
using modules::adapt;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"api.status", adapt<&api::status>()},
    {"api.keys", adapt<&core::apiserver::keys>()},
    {"api.create_key", adapt<&core::apiserver::create_key>(arg::whole)},
    {"api.revoke_key", adapt<&core::apiserver::revoke_key>(arg::text<"id">)},
    {"api.usage", adapt<&core::apiserver::usage>()},
    {"api.openapi", adapt<&api::openapi>()},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace app::api
