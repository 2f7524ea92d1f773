#pragma once
// The joined query table: the rows every module registers, found by name.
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

// Every module's rows, joined on first use. A name registered twice stops
// the program there with a message naming it.
const Table& table();
const QueryRow* find_row(std::string_view name);

// The part of `query` after the name was matched: reads the row's arguments,
// calls its handler and turns its answer into the reply.
core::AppResult<core::json> call_row(const QueryRow& row, const core::json& args);

// The reply of `query` written to `out`: a handler with a large array writes
// its rows as they are produced, any other reply is written whole. Nothing is
// written when the call fails before its reply.
core::AppResult<void> write_query(std::string_view name, const core::json& args, core::json_stream::Writer& out);

}  // namespace modules
