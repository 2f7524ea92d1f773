#pragma once
// The services module's query rows ("services.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace services {

std::span<const modules::QueryRow> queries();

}  // namespace services
