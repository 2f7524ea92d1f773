/*
 * Answers the history query with up to 500 lines of the cleanup log, followed by cleanup's entries
 * among the latest 1000 lines of the action history; the two groups are not merged by time.
 */
#include "modules/cleanup/history.hpp"

#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/util/folders.hpp"
#include "modules/mod.hpp"

namespace cleanup {
using core::json;

core::store::JsonlStore cleanup_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("history"), "cleanup", 500'000, 3);
}

core::Envelope history() {
  json out = json::array();
  for (auto& line : cleanup_log().read_recent(500)) out.push_back(std::move(line));
  for (auto& e : core::history::history_log().read_recent(1000)) {
    if (!e.is_object() || e.value("module", json()) != "cleanup") continue;
    json row = json::object();
    // A key the entry lacks becomes null.
    for (const char* k : {"ts", "title", "result", "verification"}) row[k] = e.contains(k) ? e[k] : json();
    out.push_back(std::move(row));
  }
  return modules::ok(std::move(out));
}

}  // namespace cleanup
