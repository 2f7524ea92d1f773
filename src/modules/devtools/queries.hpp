#pragma once
// The developer tools module's query rows ("devtools.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace devtools {

std::span<const modules::QueryRow> queries();

}  // namespace devtools
