#pragma once
// The peripherals module's query rows ("peripherals.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace peripherals {

std::span<const modules::QueryRow> queries();

}  // namespace peripherals
