#pragma once
// The containers module's query rows ("containers.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace containers {

std::span<const modules::QueryRow> queries();

}  // namespace containers
