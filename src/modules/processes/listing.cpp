#include "modules/processes/listing.hpp"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"
#include "core/util/json_members.hpp"
#include "modules/processes/table.hpp"

namespace processes {
using core::json;

namespace {
// A non-negative integer's low 32 bits; anything else counts as 0.
uint32_t id_of(const json& row, const char* key) {
  return static_cast<uint32_t>(core::util::whole_number(core::util::member_or_null(row, key)).value_or(0));
}

struct Forest {
  std::unordered_map<uint32_t, const json*> by_pid;
  std::unordered_map<uint32_t, std::vector<uint32_t>> children;

  // `row` is the row of pid, or null for a parent that has none.
  json node(uint32_t pid, const json* row, int depth) const {
    json n = json::object();
    if (!row) {
      n["pid"] = pid;
      n["name"] = "?";
    } else {
      for (const char* k : {"pid", "name", "user", "cpu", "mem", "state", "cmd"})
        if (auto it = row->find(k); it != row->end()) n[k] = *it;
    }
    json kids = json::array();
    // Pid 0 is nobody's process: its "children" are the roots themselves.
    if (depth <= kTreeDepth && pid != 0)
      if (auto c = children.find(pid); c != children.end())
        for (uint32_t child : c->second) kids.push_back(node(child, by_pid.at(child), depth + 1));
    n["children"] = std::move(kids);
    return n;
  }
};
}  // namespace

json list_of(const std::vector<json>& rows) {
  size_t zombies = 0;
  for (const auto& r : rows)
    if (core::util::member_or_null(r, "zombie") == true) ++zombies;
  return {{"processes", rows},
          {"zombies", zombies},
          {"note",
           "CPU % is averaged over all cores since the previous refresh. Disk I/O is visible only for your own "
           "processes unless run with admin rights."}};
}

json tree_of(const std::vector<json>& rows) {
  Forest f;
  // A row whose pid does not read counts as pid 0 and is a root of its own,
  // never a child: taken as the parent of every root it would lead back to them.
  for (const auto& r : rows)
    if (uint32_t pid = id_of(r, "pid"); pid != 0) f.by_pid[pid] = &r;
  for (const auto& r : rows)
    if (uint32_t pid = id_of(r, "pid"); pid != 0) f.children[id_of(r, "ppid")].push_back(pid);
  json roots = json::array();
  for (const auto& r : rows) {
    uint32_t pid = id_of(r, "pid"), ppid = id_of(r, "ppid");
    if (pid == 0 || ppid == 0 || !f.by_pid.contains(ppid)) roots.push_back(f.node(pid, &r, 0));
  }
  return roots;
}

core::json_stream::Streamed list_rows(ProcessRows rows) {
  size_t zombies = 0;
  for (const auto& r : *rows) zombies += r.zombie;
  // The head is list_of's, with the rows left out and written one by one.
  json head = core::envelope::avail(core::envelope::Status::Available, "", list_of({})).value;
  head["data"]["zombies"] = zombies;
  return {std::move(head), {"data", "processes"}, [rows = std::move(rows)](core::json_stream::Writer& w) {
            for (const auto& r : *rows) write_process(w, r);
          }};
}

core::json_stream::Streamed list(const core::Host& host) { return list_rows(sample(host)); }
core::Envelope tree(const core::Host& host) { return core::envelope::ok(tree_of(snapshot(host))); }

}  // namespace processes
