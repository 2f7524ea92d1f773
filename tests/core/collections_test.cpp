#include "core/util/collections.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using core::json;
using core::util::id_name_map;
using core::util::sort_by_size_desc;

namespace {

TEST(SortBySizeDesc, KeyedFirstStableUnkeyedLast) {
  // 5, none, 7, 5 gives 7, 5 (the first), 5 (the second), none.
  std::vector<json> rows = {{{"size", 5}, {"id", "a"}},
                            {{"id", "none"}},
                            {{"size", 7}, {"id", "b"}},
                            {{"size", 5}, {"id", "c"}}};
  sort_by_size_desc(rows);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c", "none"}));
}

TEST(SortBySizeDesc, RowsWithoutKeyKeepTheirOrder) {
  json rows = json::parse(R"([
    {"id": 1, "size": -3}, {"id": 2, "size": 1.5}, "text", {"id": 3, "size": "9"},
    {"id": 4, "size": 0}, null, {"id": 5, "size": 18446744073709551615},
    {"id": 6, "size": 2}, [1], {"id": 7}
  ])");
  sort_by_size_desc(rows);
  EXPECT_EQ(rows, json::parse(R"([
    {"id": 5, "size": 18446744073709551615}, {"id": 6, "size": 2}, {"id": 4, "size": 0},
    {"id": 1, "size": -3}, {"id": 2, "size": 1.5}, "text", {"id": 3, "size": "9"},
    null, [1], {"id": 7}
  ])"));
  json not_array = {{"size", 1}};
  sort_by_size_desc(not_array);
  EXPECT_EQ(not_array, (json{{"size", 1}}));
  std::vector<json> empty;
  sort_by_size_desc(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(IdNameMap, PasswdAndGroupLines) {
  const std::string text =
      "root:x:0:0:root:/root:/bin/bash\n"
      "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\r\n"
      "short:x\n"
      "\n"
      "sudo:x:27:ann\n"
      " spaced :x:+42:\n"
      "bad:x:12a:\n"
      "huge:x:4294967296:\n"
      "max:x:4294967295:\n"
      "neg:x:-1:\n"
      "empty:x::\n"
      "twice:x:27:\n"
      "last:x:7";
  auto m = id_name_map(text);
  EXPECT_EQ(m.at(0), "root");
  EXPECT_EQ(m.at(1000), "ann");
  EXPECT_EQ(m.at(27), "twice");     // a later line replaces the earlier one
  EXPECT_EQ(m.at(42), " spaced ");  // the name is not trimmed
  EXPECT_EQ(m.at(7), "last");
  // Every id that is not a number lands on 4294967295; the last such line wins.
  EXPECT_EQ(m.at(4294967295u), "empty");
  EXPECT_EQ(m.size(), 6u);
  EXPECT_TRUE(id_name_map("").empty());
  EXPECT_TRUE(id_name_map("only:two\n\n").empty());
}

}  // namespace
