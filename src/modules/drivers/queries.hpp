#pragma once
// The drivers module's query rows ("drivers.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace drivers {

std::span<const modules::QueryRow> queries();

}  // namespace drivers
