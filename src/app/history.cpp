/*
 * Returns recent entries of the history and audit logs as JSON, with `limit` passed to the store.
 */
#include "app/history.hpp"

#include <nlohmann/json.hpp>

#include "core/history.hpp"

namespace app {

core::json history(uint64_t limit) { return core::json(core::history::history_log().read_recent(limit)); }

core::json audit(uint64_t limit) { return core::json(core::history::audit_log().read_recent(limit)); }

}  // namespace app
