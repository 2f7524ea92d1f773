// The process list, the tree by parent and the network ranking of the top
// processes, over hand-made rows.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/processes/listing.hpp"
#include "modules/processes/top.hpp"

namespace {
using core::json;

json list_row(json pid, json ppid, bool zombie = false) {
  return {{"pid", pid}, {"ppid", ppid},   {"name", "n"},  {"user", "u"},    {"cpu", 0.5}, {"mem", 1},
          {"state", zombie ? "Z" : "S"},  {"cmd", "c"},   {"uid", 0},       {"threads", 1},
          {"mem_pct", 0.0}, {"unit", nullptr}, {"zombie", zombie}};
}

// Every pid in a tree, depth first.
void tree_pids(const json& nodes, std::vector<json>& out) {
  for (const auto& n : nodes) {
    out.push_back(n["pid"]);
    tree_pids(n["children"], out);
  }
}

}  // namespace

TEST(ProcessList, ZombiesAndRowsUnchanged) {
  std::vector<json> rows = {list_row(5, 1), list_row(3, 1, true), list_row(4, 1, true), {{"pid", 9}, {"zombie", "yes"}}};
  json l = processes::list_of(rows);
  EXPECT_EQ(l["zombies"], 2);
  EXPECT_EQ(l["processes"], json(rows));  // the snapshot's order, not sorted
  EXPECT_EQ(l["note"],
            "CPU % is averaged over all cores since the previous refresh. Disk I/O is visible only for your own "
            "processes unless run with admin rights.");
  EXPECT_EQ(processes::list_of({list_row(1, 0)})["zombies"], 0);
}

TEST(ProcessTree, RootsCyclesDepthAndNodeKeys) {
  std::vector<json> rows = {
      list_row(1, 0),        list_row(2, nullptr),  // ppid 0 and null: roots
      list_row(10, 1),       list_row(11, 10),
      list_row(30, 999),     // parent gone: a root
      list_row(20, 21),      list_row(21, 20),      // a parent cycle: in no tree
      list_row(-4, 1),       list_row(1.5, 1),      // pids that do not read: roots without children
      {{"pid", 40}},         // no ppid: a root of its own
  };
  // A chain of 70 processes below pid 100.
  rows.push_back(list_row(100, 0));
  for (uint32_t i = 1; i < 70; ++i) rows.push_back(list_row(100 + i, 100 + i - 1));

  json tree = processes::tree_of(rows);
  json roots = json::array();
  for (const auto& n : tree) roots.push_back(n["pid"]);
  EXPECT_EQ(roots, json::parse("[1, 2, 30, -4, 1.5, 40, 100]"));
  ASSERT_EQ(tree[0]["children"].size(), 1u);
  EXPECT_EQ(tree[0]["children"][0]["pid"], 10);
  EXPECT_EQ(tree[0]["children"][0]["children"][0]["pid"], 11);
  EXPECT_EQ(tree[3]["children"], json::array());
  EXPECT_EQ(tree[5], json({{"pid", 40}, {"children", json::array()}}));  // only the keys the row has

  std::vector<json> all;
  tree_pids(tree, all);
  EXPECT_EQ(all.size(), rows.size() - 2 - 4);  // less the cycle and the chain below depth 65
  EXPECT_EQ(std::count(all.begin(), all.end(), json(20)), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), json(21)), 0);

  // Depths 0 to 65 are present; the node at depth 65 has no children though 166 names it.
  const json* node = &tree[6];
  for (int depth = 0; depth < 65; ++depth) {
    ASSERT_EQ((*node)["children"].size(), 1u) << depth;
    node = &(*node)["children"][0];
  }
  EXPECT_EQ((*node)["pid"], 165);
  EXPECT_EQ((*node)["children"], json::array());

  const std::set<std::string> allowed = {"pid", "name", "user", "cpu", "mem", "state", "cmd", "children"};
  std::function<void(const json&)> keys = [&](const json& nodes) {
    for (const auto& n : nodes) {
      for (const auto& [k, v] : n.items()) EXPECT_TRUE(allowed.contains(k)) << k;
      EXPECT_TRUE(n["children"].is_array());
      keys(n["children"]);
    }
  };
  keys(tree);
  EXPECT_EQ(processes::tree_of({}), json::array());
}

TEST(ProcessTop, NetworkRankingTakesTheFirstTen) {
  json entries = json::array();
  for (int i = 0; i < 25; ++i) entries.push_back({{"pid", i}, {"established", 25 - i}});
  json reply = {{"data", {{"processes", entries}}}};
  json r = processes::network_ranking(reply);
  ASSERT_EQ(r.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i], entries[i]);
  for (const json& bad : {json(nullptr), json({{"data", nullptr}}), json({{"data", {{"processes", 3}}}}),
                          json({{"data", json::array()}})})
    EXPECT_EQ(processes::network_ranking(bad), json::array()) << bad;
}
