// Per-user processes and home-folder sizes.
#include "features/occupancy/usage.hpp"

#include <dirent.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/processes/table.hpp"
#include "modules/storage/usage.hpp"

namespace occupancy {
using core::json;
using users::account_file_problem;
using users::passwd_entries;
using users::uid_range;

// Rows are grouped in a map, whose order becomes the order of the output. A field is read only
// when it has the expected type: a malformed row still counts as one process, and its bad fields
// add 0.
json user_resources(const std::vector<json>& process_rows) {
  struct Sum {
    double cpu = 0;
    uint64_t memory = 0;
    uint64_t processes = 0;
  };
  std::map<std::string, Sum> by_user;  // std::string orders by bytes
  for (const json& row : process_rows) {
    std::string user = "?";
    double cpu = 0;
    uint64_t mem = 0;
    if (row.is_object()) {
      if (auto it = row.find("user"); it != row.end() && it->is_string()) user = it->get<std::string>();
      if (auto it = row.find("cpu"); it != row.end() && it->is_number()) cpu = it->get<double>();
      // Negative or fractional memory is left out, since the sum is unsigned.
      if (auto it = row.find("mem"); it != row.end() && it->is_number_integer() && *it >= 0) mem = it->get<uint64_t>();
    }
    Sum& s = by_user[user];
    s.cpu += cpu;
    s.memory += mem;
    ++s.processes;
  }
  json out = json::array();
  for (const auto& [user, s] : by_user) {
    // Rounded to one decimal after summing, so small shares are not lost row by row: 12.34 becomes
    // 123.4, then 123, then 12.3. A sum that is not finite has no JSON number and is sent as null.
    double cpu = std::round(s.cpu * 10.0) / 10.0;
    out.push_back({{"user", user},
                   {"cpu", std::isfinite(cpu) ? json(cpu) : json(nullptr)},
                   {"memory", s.memory},
                   {"processes", s.processes}});
  }
  return out;
}

core::Envelope resources(const core::Host& host) {
  return core::envelope::ok(user_resources(processes::snapshot(host)));
}

json home_usage_row(const PasswdEntry& e, bool readable, std::optional<uint64_t> size,
                    std::optional<std::pair<uint64_t, uint64_t>> total_free) {
  json fs = nullptr;
  if (total_free) fs = {{"total", total_free->first}, {"free", total_free->second}};
  return {{"user", e.name},
          {"home", e.home},
          {"readable", readable},
          {"size", size ? json(*size) : json(nullptr)},
          {"filesystem", std::move(fs)}};
}

namespace {
// Whether the folder's entries can be listed.
bool listable(const std::string& dir) {
  // Opening is the test itself, so a missing folder and one without read permission both give
  // false.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  ::closedir(d);
  return true;
}
}  // namespace

core::Envelope disk_usage(const Host& host) {
  if (auto why = account_file_problem("etc/passwd", host))
    return core::envelope::avail(core::envelope::Status::Unsupported, *why, json::array());
  auto [lo, hi] = uid_range(host);
  json rows = json::array();
  bool all_readable = true;
  for (const auto& e : passwd_entries(host)) {
    // Both ends of the range are included.
    if (e.uid < lo || e.uid > hi) continue;
    bool readable = listable(e.home);
    // Stays empty for a folder that cannot be listed, which gives null in the row instead of a
    // misleading 0.
    std::optional<uint64_t> size;
    if (readable) size = modules::dir_size_fast(e.home);
    std::optional<std::pair<uint64_t, uint64_t>> space;
    // Asked even when the home cannot be listed: the space is that of the filesystem, not of the
    // folder's entries.
    if (auto s = storage::space_of(host, e.home)) space = std::make_pair(s->total, s->available);
    all_readable = all_readable && readable;
    rows.push_back(home_usage_row(e, readable, size, space));
  }
  // One home that cannot be listed makes the whole answer partial, but its row is kept.
  if (!all_readable)
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Other users' home folders are private; their sizes need administrator access",
                                 std::move(rows));
  return core::envelope::ok(std::move(rows));
}

}  // namespace occupancy
