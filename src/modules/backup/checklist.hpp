#pragma once
// The disaster-recovery checklist: eleven fixed lines decided from the jobs,
// the history and the installed tools, and a closing note.
#include <ctime>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/backup.hpp"

namespace backup {

// {items, note} over the status summary, the jobs and the newest history
// entries (newest first).
core::json checklist_from(const core::json& status, const std::vector<core::store::Job>& jobs,
                          const std::vector<core::json>& entries, std::time_t now, bool timeshift);

core::Envelope checklist(const core::Host& host);

}  // namespace backup
