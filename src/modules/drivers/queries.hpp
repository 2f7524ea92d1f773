#pragma once
// The drivers module's query rows ("drivers.*" but "drivers.bios", which the
// hardware module answers).
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace drivers {

std::span<const modules::QueryRow> queries();

}  // namespace drivers
