#pragma once
// The users module's query rows ("users.*").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace users {

std::span<const modules::QueryRow> queries();

}  // namespace users
