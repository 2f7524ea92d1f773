#pragma once
// The performance module's query rows ("performance.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace performance {

std::span<const modules::QueryRow> queries();

}  // namespace performance
