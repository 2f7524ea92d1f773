#pragma once
// The power module's query rows ("power.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace power {

std::span<const modules::QueryRow> queries();

}  // namespace power
