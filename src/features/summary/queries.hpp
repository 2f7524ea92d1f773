#pragma once
// The summary's query row ("system.summary").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace summary {

std::span<const modules::QueryRow> queries();

}  // namespace summary
