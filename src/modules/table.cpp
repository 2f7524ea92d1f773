// Joins lists of query rows into one table found by name.
#include "modules/table.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace modules {

// lower_bound stops at the first name not less than the one sought, which may be a neighbour: with
// "a" and "c" registered, "b" lands on "c", and the equality test turns that into null.
const QueryRow* Table::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [](const QueryRow* row, std::string_view n) { return row->name < n; });
  return it != by_name_.end() && (*it)->name == name ? *it : nullptr;
}

// The table holds pointers into the lists, not copies, so the rows must outlive it.
core::AppResult<Table> join(std::span<const std::span<const QueryRow>> lists) {
  Table t;
  for (auto list : lists)
    for (const QueryRow& row : list) t.rows_.push_back(&row);
  t.by_name_ = t.rows_;
  std::stable_sort(t.by_name_.begin(), t.by_name_.end(),
                   [](const QueryRow* a, const QueryRow* b) { return a->name < b->name; });
  // Sorting has put equal names side by side, so comparing neighbours finds any duplicate.
  auto dup = std::adjacent_find(t.by_name_.begin(), t.by_name_.end(),
                                [](const QueryRow* a, const QueryRow* b) { return a->name == b->name; });
  if (dup != t.by_name_.end())
    return core::AppError::make(core::ErrorCode::Internal,
                                fmt::format("query '{}' is registered twice", (*dup)->name));
  return t;
}

}  // namespace modules
