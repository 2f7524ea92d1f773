#pragma once
// The operation history (every action that ran to an end) and the audit log
// (who changed what). Nothing here can fail its caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/store.hpp"
#include "core/store/records.hpp"

namespace core::history {

// One line of the operation history, written in this field order.
struct HistoryEntry {
  std::string id;
  std::string ts;
  std::string module;
  std::string action;
  std::string title;
  std::string result;  // "success", "partial", "failed" or "cancelled"
  std::string verification;
  bool privileged = false;
  uint64_t duration_ms = 0;
  std::optional<std::string> error;
  std::optional<std::string> recovery;
  std::string user;
  json before;
  json after;
  ZORQ_RECORD_CODEC(HistoryEntry);
};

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
