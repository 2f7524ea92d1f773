#pragma once
// The local API's ties to the rest of the program: the query list taken
// from the query table, the preferences (following another process's saves
// of settings.json), the status and OpenAPI queries, and the start.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/apiserver/scopes.hpp"
#include "core/apiserver/server.hpp"
#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/row.hpp"

namespace app::api {

// Every name of the query table the API can list, with the scope its row
// gives it: byte-sorted, unique, built once.
std::span<const core::apiserver::Listed> query_list();
// The same, from any rows.
std::vector<core::apiserver::Listed> list_rows(std::span<const modules::QueryRow* const> rows);
// The scope a key needs to run the query over the API; nothing when the API
// does not serve it or the name is not listed.
std::optional<std::string_view> query_scope(std::string_view name);

// The switch and the port. settings.json is looked at on every call: when
// its modification time, size or inode moved, the cached preferences are
// dropped first, so a save by the other process is seen.
core::apiserver::Settings current_settings();

// "api.status" and "api.openapi".
core::Envelope status();
core::json openapi();

// The router over the query table and the registry's dispatcher.
core::apiserver::Hooks hooks();
// Starts the listener (once per process).
void start();

}  // namespace app::api
