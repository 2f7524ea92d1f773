/*
 * Stores how large a folder's direct children are and later shows what changed between two such
 * records. take_snapshot_into runs a depth 1 analysis, reduces the children to name, size and
 * files, and appends one line to the log. compare_from scans nothing: it picks the two newest
 * lines for the same path and joins their children by name. The lines of different folders share
 * one log, which is why the path is stored in the line and matched on reading.
 */
#include "modules/storage/snapshots.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/json_members.hpp"
#include "core/util/time.hpp"
#include "modules/storage/breakdown.hpp"

namespace storage {
namespace {

using core::json;

// Counts lines of all folders together, so an older snapshot drops out of reach once 2000 newer
// lines exist, whichever folders they belong to.
constexpr size_t kRecent = 2000;

using core::util::member_or_null;

// Anything but an integer counts as 0, and so does a value above INT64_MAX, which would turn
// negative in the cast.
int64_t size_of(const json& child) {
  auto s = member_or_null(child, "size");
  if (s.is_number_unsigned()) {
    auto u = s.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
  }
  if (s.is_number_integer()) return s.get<int64_t>();
  return 0;
}

}  // namespace

core::store::JsonlStore snapshot_log() {
  return core::store::JsonlStore::make(core::util::data_subdir("storage"), "snapshots", 4'000'000, 3);
}

json snapshot_entry(const json& child) {
  return json{{"name", member_or_null(child, "name")},
              {"size", member_or_null(child, "size")},
              {"files", member_or_null(child, "files")}};
}

core::Envelope take_snapshot_into(const std::string& path, const core::store::JsonlStore& store) {
  json data = analyze(path, 1).value["data"];
  json children = json::array();
  auto kids = member_or_null(data, "children");
  if (kids.is_array())
    for (const auto& c : kids) children.push_back(snapshot_entry(c));
  json line{{"ts", core::util::now_iso()},
            {"path", path},
            {"size", member_or_null(data, "size")},
            {"children", std::move(children)}};
  (void)store.append(line);  // a failed append is not the caller's concern
  // `line` is moved only here, after the append has used it, so the reply carries the same content
  // that was given to the log.
  return core::envelope::ok(std::move(line));
}

core::Envelope take_snapshot(const std::string& path) { return take_snapshot_into(path, snapshot_log()); }

core::Envelope compare_from(const std::string& path, const core::store::JsonlStore& store) {
  std::vector<json> found;
  for (auto& line : store.read_recent(kRecent)) {
    auto p = member_or_null(line, "path");
    // Paths are compared as plain text: "/data" and "/data/" count as different folders.
    if (!p.is_string() || p.get<std::string>() != path) continue;
    found.push_back(std::move(line));
    if (found.size() == 2) break;
  }
  if (found.size() < 2)
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Need at least two scans of this folder. Take a snapshot now and again later.",
                                 json{{"snapshots", found.size()}});
  const json& newer = found[0];
  const json& older = found[1];
  // Maps a child name to its sizes before and after. A new slot starts as 0 and 0, so a child
  // present in one snapshot alone still gets a row: 100 before and absent after gives a change of
  // -100.
  std::map<std::string, std::pair<int64_t, int64_t>> table;
  auto fill = [&](const json& snap, bool after) {
    auto kids = member_or_null(snap, "children");
    if (!kids.is_array()) return;
    for (const auto& c : kids) {
      auto n = member_or_null(c, "name");
      // Children without a text name share the empty name, where the last one written wins.
      auto& slot = table[n.is_string() ? n.get<std::string>() : std::string()];
      (after ? slot.second : slot.first) = size_of(c);
    }
  };
  fill(older, false);
  fill(newer, true);
  std::vector<json> rows;
  for (const auto& [name, ba] : table) {
    int64_t change = ba.second - ba.first;
    if (change == 0) continue;
    rows.push_back(json{{"name", name}, {"before", ba.first}, {"after", ba.second}, {"change", change}});
  }
  // Largest change first, whether growth or shrinkage. The map delivers names in order and the
  // sort is stable, so equal changes stay sorted by name.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    auto ab = [](const json& r) {
      int64_t c = r["change"].get<int64_t>();
      // Negating in unsigned arithmetic also works for INT64_MIN, whose positive counterpart does
      // not fit in int64_t.
      return c < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    };
    return ab(a) > ab(b);
  });
  json list = json::array();
  for (auto& r : rows) list.push_back(std::move(r));
  // The totals are the folder sizes stored in the snapshots, not sums of the rows, which leave out
  // unchanged children.
  return core::envelope::ok(json{{"before", member_or_null(older, "ts")},
                                 {"after", member_or_null(newer, "ts")},
                                 {"total_before", member_or_null(older, "size")},
                                 {"total_after", member_or_null(newer, "size")},
                                 {"rows", std::move(list)}});
}

core::Envelope compare(const std::string& path) { return compare_from(path, snapshot_log()); }

}  // namespace storage
