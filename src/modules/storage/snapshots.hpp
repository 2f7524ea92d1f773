#pragma once
// Size snapshots: a folder's first-level breakdown recorded as one store
// line, and the two newest snapshots of a folder set side by side.
#include <string>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"

namespace storage {

// storage/snapshots.jsonl, 4,000,000 bytes, 3 rotated files.
core::store::JsonlStore snapshot_log();
// {"name", "size", "files"} of one breakdown child; a missing key is null.
core::json snapshot_entry(const core::json& child);

// "storage.snapshot".
core::Envelope take_snapshot(const std::string& path);
core::Envelope take_snapshot_into(const std::string& path, const core::store::JsonlStore& store);
// "storage.compare": no new scan.
core::Envelope compare(const std::string& path);
core::Envelope compare_from(const std::string& path, const core::store::JsonlStore& store);

}  // namespace storage
