/*
 * Maps the names of the storage queries to the functions that answer them, as one constant table.
 * A row couples the query name with an adapted function, the descriptors of the arguments it
 * takes, a Windows flag and, where one is given, the scope for the local API. The numbers inside
 * the descriptors, such as 100 beside "min_mb", belong to the query's interface, so changing one
 * changes what a caller gets. The "storage.io" row is answered by the metrics module although it
 * is listed under this prefix.
 */
#include "modules/storage/queries.hpp"

#include <nlohmann/json.hpp>

#include "modules/metrics/live.hpp"
#include "modules/row.hpp"
#include "modules/storage/breakdown.hpp"
#include "modules/storage/devices.hpp"
#include "modules/storage/downloads.hpp"
#include "modules/storage/duplicates.hpp"
#include "modules/storage/files.hpp"
#include "modules/storage/encryption.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/fstab.hpp"
#include "modules/storage/history.hpp"
#include "modules/storage/smart.hpp"
#include "modules/storage/snapshots.hpp"
#include "modules/storage/usage.hpp"

namespace storage {
namespace {
using modules::adapt;
using modules::Api;
using modules::Windows;
namespace arg = modules::arg;

// For the local API: the space analyses (largest, old, empty, analyze,
// duplicates) and also downloads and compare show file names of the home
// folder, so they need the "files" scope; snapshot writes and is not served.
constexpr modules::QueryRow kRows[] = {
    {"storage.usage", adapt<&storage::usage>(), Windows::yes, Api::read},
    {"storage.largest",
     adapt<&storage::largest>(arg::text<"path">, arg::unsigned_or<"min_mb", 100>, arg::unsigned_or<"limit", 200>),
     Windows::no, Api::files},
    {"storage.old",
     adapt<&storage::old_files>(arg::text<"path">, arg::unsigned_or<"days", 365>, arg::unsigned_or<"min_mb", 1>),
     Windows::no, Api::files},
    {"storage.empty", adapt<&storage::empty>(arg::text<"path">), Windows::no, Api::files},
    {"storage.analyze", adapt<&storage::analyze>(arg::text<"path">, arg::unsigned_or<"depth", 1>), Windows::no,
     Api::files},
    {"storage.downloads", adapt<&storage::downloads>(arg::unsigned_or<"days", 90>), Windows::no, Api::files},
    {"storage.caches", adapt<&storage::caches>(), Windows::no, Api::read},
    {"storage.duplicates", adapt<&storage::duplicates>(arg::text<"path">, arg::unsigned_or<"min_kb", 64>), Windows::no,
     Api::files},
    {"storage.snapshot", adapt<&storage::take_snapshot>(arg::text<"path">), Windows::no},
    {"storage.compare", adapt<&storage::compare>(arg::text<"path">), Windows::no, Api::files},
    {"storage.devices", adapt<&storage::devices>(), Windows::no, Api::read},
    {"storage.fstab", adapt<&storage::fstab>(), Windows::no, Api::read},
    {"storage.history", adapt<&storage::history>(), Windows::no, Api::read},
    {"storage.smart", adapt<&storage::smart>(arg::text<"device">), Windows::no, Api::read},
    {"storage.errors", adapt<&storage::errors>(), Windows::no, Api::read},
    {"storage.encryption", adapt<&storage::encryption>(), Windows::no, Api::read},
    {"storage.io", adapt<&metrics::disk_io>(), Windows::yes, Api::read},
};

}  // namespace

// The span points at a constexpr array with static storage, so it stays valid for the whole run
// and callers need not copy it. Reading its rows takes modules/row.hpp, as the header only
// forward-declares the row type.
std::span<const modules::QueryRow> queries() { return kRows; }

}  // namespace storage
