#pragma once
// The query rows of what each user occupies ("users.resources",
// "users.disk", "users.ownership").
#include <span>

namespace modules {
struct QueryRow;
}  // namespace modules

namespace occupancy {

std::span<const modules::QueryRow> queries();

}  // namespace occupancy
