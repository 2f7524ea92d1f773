#pragma once
// The logs module's query rows.
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace logs {

std::span<const modules::QueryRow> queries();

}  // namespace logs
