#pragma once
// The updates module's query rows ("updates.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace updates {

std::span<const modules::QueryRow> queries();

}  // namespace updates
