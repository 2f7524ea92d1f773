#pragma once
// The system's one form of a journal record, made from a line of
// journalctl's "-o json" output.
#include "core/json_fwd.hpp"

namespace logs {

// {boot, comm, ident, level, message, pid, priority, transport, ts, unit}:
// every key present; "message" always text, secrets masked. Never fails.
core::json journal_entry(const core::json& record);

}  // namespace logs
