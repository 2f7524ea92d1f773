#pragma once
// The cleanup runs' history: one line per finished run, beside the action
// history's cleanup entries.
#include "core/envelope.hpp"
#include "core/store.hpp"

namespace cleanup {

core::store::JsonlStore cleanup_log();

// "cleanup.history".
core::Envelope history();

}  // namespace cleanup
