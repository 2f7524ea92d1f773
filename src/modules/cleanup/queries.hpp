#pragma once
// The cleanup module's query rows ("cleanup.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace cleanup {

std::span<const modules::QueryRow> queries();

}  // namespace cleanup
