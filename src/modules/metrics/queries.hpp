#pragma once
// The metrics module's query rows ("metrics.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace metrics {

std::span<const modules::QueryRow> queries();

}  // namespace metrics
