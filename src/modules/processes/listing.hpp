#pragma once
// The process page: every process as a flat list, and the same rows arranged
// by parent.
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/processes/table.hpp"

namespace core::json_stream {
struct Streamed;
}  // namespace core::json_stream

namespace processes {

inline constexpr int kTreeDepth = 64;  // deeper nodes are written without children

// {"processes": rows unchanged, "zombies", "note"}.
core::json list_of(const std::vector<core::json>& rows);
// Root nodes {pid, name, user, cpu, mem, state, cmd, children} of the rows: a
// row whose parent is 0, unknown or not among the rows is a root; a process in
// a parent cycle is reached from no root and left out.
core::json tree_of(const std::vector<core::json>& rows);

// "processes.list" of these rows, written one by one.
core::json_stream::Streamed list_rows(ProcessRows rows);
// "processes.list" and "processes.tree" over one fresh snapshot each.
core::json_stream::Streamed list(const core::Host& host);
core::Envelope tree(const core::Host& host);

}  // namespace processes
