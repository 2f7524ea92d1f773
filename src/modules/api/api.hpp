#pragma once
// The local API's ties to the rest of the program: the query list taken
// from the query table, the preferences (following another process's saves
// of settings.json), the status and OpenAPI queries, and the start.
#include <span>
#include <string>

#include "core/apiserver/server.hpp"
#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace api {

// Every name of the query table the API can list: byte-sorted, unique, built
// once.
std::span<const std::string> query_names();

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

}  // namespace api
