#pragma once
// The settings module's query rows ("settings.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace settings {

std::span<const modules::QueryRow> queries();

}  // namespace settings
