#pragma once
// The notification module's query rows ("alerts.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace notifications {

std::span<const modules::QueryRow> queries();

}  // namespace notifications
