#pragma once
// The system module's query rows ("system.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace modules::system {

std::span<const modules::QueryRow> queries();

}  // namespace modules::system
