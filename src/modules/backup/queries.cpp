/*
 * Binds the backup query names to their functions in one constant table and hands it out as a
 * span. adapt brings functions with different parameters into one row type, and the arg values
 * name the request parts they receive. The rows that change stored jobs, save_job and delete_job,
 * carry no Api value.
 */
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
using modules::Api;
namespace arg = modules::arg;

constexpr modules::QueryRow kRows[] = {
    {"backup.jobs", adapt<&jobs>(), Api::files},
    {"backup.save_job", adapt<&save_job>(arg::whole)},
    {"backup.delete_job", adapt<&delete_job>(arg::text<"id">)},
    {"backup.snapshots", adapt<&snapshots>(arg::text<"id">), Api::read},
    {"backup.history", adapt<&history>(), Api::read},
    {"backup.status", adapt<&status>(), Api::read},
    {"backup.checklist", adapt<&checklist>(), Api::read},
    {"backup.browse", adapt<&browse>(arg::text<"id">, arg::text<"snapshot">), Api::files},
    {"backup.tools", adapt<&tools>(), Api::read},
    {"backup.destinations", adapt<&destinations>(), Api::read},
    {"backup.storage", adapt<&storage_analysis>(), Api::read},
    {"backup.recovery_media", adapt<&recovery_media>(), Api::read},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace backup
