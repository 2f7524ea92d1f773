/*
 * Ranks the rows of one process snapshot by different figures and keeps the first kKeep of each
 * order. top() drives it: rankings() builds the lists that come from the snapshot, then
 * network_ranking() cuts the connection list out of a second reply, and both end up in one object.
 * No state is kept between calls.
 */
#include "modules/processes/top.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "modules/network/sockets.hpp"
#include "modules/processes/table.hpp"

namespace processes {
using core::json;

namespace {
constexpr size_t kKeep = 10;

// Null, missing, non-numeric and non-finite values all become nullopt; a NaN let through would
// break the strict ordering std::stable_sort relies on.
std::optional<double> number(const json& row, const char* key) {
  auto it = row.is_object() ? row.find(key) : row.end();
  if (it == row.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// A row with a number goes before one without; larger numbers first.
json ranked(std::vector<json> rows, const char* key) {
  // Values 5, null, 9 come out as 9, 5, null; two rows without a number compare as equal.
  std::stable_sort(rows.begin(), rows.end(), [key](const json& a, const json& b) {
    auto x = number(a, key), y = number(b, key);
    return x && (!y || *y < *x);
  });
  if (rows.size() > kKeep) rows.resize(kKeep);
  return json(std::move(rows));
}

bool kernel_thread(const json& row) {
  auto it = row.is_object() ? row.find("kernel_thread") : row.end();
  return it != row.end() && *it == true;
}
}  // namespace

json rankings(const std::vector<json>& rows) {
  std::vector<json> user;
  for (const auto& r : rows)
    if (!kernel_thread(r)) user.push_back(r);
  std::vector<json> all = rows;
  // A missing rate counts as 0, so a row with only read_bps 300 ranks at 300.
  auto io = [](const json& r) { return number(r, "read_bps").value_or(0) + number(r, "write_bps").value_or(0); };
  std::stable_sort(all.begin(), all.end(), [&](const json& a, const json& b) { return io(b) < io(a); });
  if (all.size() > kKeep) all.resize(kKeep);
  return json{{"cpu", ranked(user, "cpu")}, {"memory", ranked(user, "mem")}, {"disk", json(std::move(all))}};
}

json network_ranking(const json& reply) {
  json out = json::array();
  auto data = reply.is_object() ? reply.find("data") : reply.end();
  if (data == reply.end() || !data->is_object()) return out;
  auto list = data->find("processes");
  if (list == data->end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    if (out.size() == kKeep) break;
    out.push_back(entry);
  }
  return out;
}

core::Envelope top(const core::Host& host) {
  json r = rankings(snapshot(host));
  r["network"] = network_ranking(network::per_process(host).value);
  return core::envelope::ok(std::move(r));
}

}  // namespace processes
