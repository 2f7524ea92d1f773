#pragma once
// The operation history (every action that ran to an end) and the audit log
// (who changed what). Nothing here can fail its caller.
#include <string_view>

#include "core/history/entry.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace core::history {

// Fresh handles on every call: history/operations and history/audit.
core::store::JsonlStore history_log();
core::store::JsonlStore audit_log();

// Appends {detail, event, ts, user}; a failed write is logged ("audit write
// failed: {}").
void audit(std::string_view event, json detail);

// Redacts the title, the error and the before/after states, sets the user,
// appends the entry and its "operation" audit line. A failed history write is
// logged ("history write failed: {}"); the audit line is still attempted and
// logged the same way.
void record(HistoryEntry entry);

}  // namespace core::history
