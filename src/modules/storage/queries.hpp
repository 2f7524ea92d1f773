#pragma once
// The storage module's query rows ("storage.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace storage {

std::span<const modules::QueryRow> queries();

}  // namespace storage
