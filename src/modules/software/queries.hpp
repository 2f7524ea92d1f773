#pragma once
// The software module's query rows ("software.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace software {

std::span<const modules::QueryRow> queries();

}  // namespace software
