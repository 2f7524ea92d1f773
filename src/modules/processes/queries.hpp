#pragma once
// The processes module's query rows ("processes.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace processes {

std::span<const modules::QueryRow> queries();

}  // namespace processes
