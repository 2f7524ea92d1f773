#pragma once
// The local API's query rows ("api.*"): key management, usage, status and
// the OpenAPI document, for the window application (the API serves none).
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace app::api {

std::span<const modules::QueryRow> queries();

}  // namespace app::api
