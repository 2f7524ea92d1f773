#pragma once
// Change tracking: a recorded state (the baseline) per kind, "hardware" or
// "permission", and a log of the differences found since. The comparison is
// the only writer of both.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/util/time.hpp"

namespace changes {

// Item key to value; keys in byte order, which every list built from it keeps.
using Inventory = std::map<std::string, std::string>;

// {"added": [{item, value}], "changed": [{item, from, to}], "removed": [{item, value}]}.
core::json diff(const Inventory& baseline, const Inventory& current);
// None of the three lists is a non-empty array.
bool is_unchanged(const core::json& diff);
// "added: X; removed: Y; changed: Z", at most three of each list.
std::string summarize(const core::json& diff);

// A stored baseline's "items": empty unless an object of texts only.
Inventory items_of(const core::json& baseline);

// "{kind}-inventory.json" in the data folder.
std::filesystem::path baseline_path(std::string_view kind);
// "{kind}-changes" in the data folder's "history" folder.
core::store::JsonlStore change_log(std::string_view kind);

// Records the first baseline ({"baseline": true, "items": n}) or compares
// with it ({"baseline": false, "changed", "diff"}), logging a difference once
// and replacing the baseline, stamped with `now_ms` (the reading host's
// clock). Fails only when the baseline cannot be saved.
core::AppResult<core::json> compare_with_baseline(std::string_view kind, const Inventory& current,
                                                  int64_t now_ms = core::util::now_ms_system());

}  // namespace changes
