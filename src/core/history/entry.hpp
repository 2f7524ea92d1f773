#pragma once
// One line of the operation history (history/operations.jsonl).
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_box.hpp"
#include "core/store/record.hpp"

namespace core::history {

// Written in this field order.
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
  JsonBox before;
  JsonBox after;
  ZORQ_RECORD_CODEC(HistoryEntry);
};

}  // namespace core::history
