#include "modules/backup/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/backup/browse.hpp"
#include "modules/backup/checklist.hpp"
#include "modules/backup/inspect.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/snapshots.hpp"
#include "modules/backup/status.hpp"
#include "modules/row.hpp"

namespace backup {
namespace {
using modules::adapt;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"backup.jobs", adapt<&jobs>()},
    {"backup.save_job", adapt<&save_job>(arg::whole())},
    {"backup.delete_job", adapt<&delete_job>(arg::text("id"))},
    {"backup.snapshots", adapt<&snapshots>(arg::text("id"))},
    {"backup.history", adapt<&history>()},
    {"backup.status", adapt<&status>()},
    {"backup.checklist", adapt<&checklist>()},
    {"backup.browse", adapt<&browse>(arg::text("id"), arg::text("snapshot"))},
    {"backup.tools", adapt<&tools>()},
    {"backup.destinations", adapt<&destinations>()},
    {"backup.storage", adapt<&storage_analysis>()},
    {"backup.recovery_media", adapt<&recovery_media>()},
};

}  // namespace

std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace backup
