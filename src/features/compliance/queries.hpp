#pragma once
// The compliance module's query rows (answered under security.*, settings.*
// and updates.* names).
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace compliance {

std::span<const modules::QueryRow> queries();

}  // namespace compliance
