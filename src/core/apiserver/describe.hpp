#pragma once
// The OpenAPI document of the local API and the status record of
// "api.status", from the preferences and the query list they are given.
#include <cstddef>
#include <span>
#include <string>

#include "core/apiserver/scopes.hpp"
#include "core/apiserver/server.hpp"
#include "core/json_fwd.hpp"

namespace core::apiserver {

// Every name of the list the API serves gets a path; the others none.
json openapi_document(uint16_t port, std::span<const Listed> queries);
// Names of the list the API serves.
size_t served_count(std::span<const Listed> queries);
json status_record(const Settings& settings, const ListenerStatus& listener, size_t keys, size_t queries);

}  // namespace core::apiserver
