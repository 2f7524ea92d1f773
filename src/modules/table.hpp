#pragma once
// A joined query table: rows found by name; the application joins every
// module's rows into the one it answers from (app/query_table.hpp).
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "modules/row.hpp"

namespace core::json_stream {
class Writer;
}  // namespace core::json_stream

namespace modules {

class Table {
 public:
  // In registration order.
  std::span<const QueryRow* const> rows() const { return rows_; }
  // Exact, case-sensitive match; null when the name is not registered.
  const QueryRow* find(std::string_view name) const;

 private:
  friend core::AppResult<Table> join(std::span<const std::span<const QueryRow>> lists);
  std::vector<const QueryRow*> rows_;
  std::vector<const QueryRow*> by_name_;  // sorted, for binary search
};

// Joins the lists in the given order; a name registered twice is refused.
core::AppResult<Table> join(std::span<const std::span<const QueryRow>> lists);

// The part of `query` after the name was matched: reads the row's arguments,
// calls its handler over `host` and turns its answer into the reply.
core::AppResult<core::json> call_row(const core::Host& host, const QueryRow& row, const core::json& args);

// As call_row for a row whose handler streams (`handler.stream` set): its
// rows are written to `out` as they are produced. Nothing is written when
// the arguments are refused.
core::AppResult<void> stream_row(const core::Host& host, const QueryRow& row, const core::json& args,
                                 core::json_stream::Writer& out);

}  // namespace modules
