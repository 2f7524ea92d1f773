#pragma once
// The hardware module's query rows ("hardware.*", and the device history
// under its peripherals name).
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace hardware {

std::span<const modules::QueryRow> queries();

}  // namespace hardware
