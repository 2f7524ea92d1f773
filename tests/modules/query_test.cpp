#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/mod.hpp"

using core::json;

TEST(Dispatcher, UnknownNamesAreRefusedExactly) {
  for (std::string name : {"Storage.largest", "app.capabilities ", "app.capabilitie",
                           "app.capabilitiess", "App.capabilities", "app", "", "storage"}) {
    auto r = modules::query(name, json());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, "Unknown query '" + name + "'");
  }
}

TEST(Dispatcher, TableIsWellFormed) {
  std::set<std::string_view> seen;
  for (const auto& row : modules::table()) {
    EXPECT_TRUE(seen.insert(row.name).second) << "duplicate " << row.name;
    EXPECT_NE(row.handler, nullptr) << row.name;
    EXPECT_EQ(modules::find_row(row.name), &row);
  }
}

TEST(Dispatcher, RequiredArgumentsFailBeforeTheHandler) {
  for (const auto& row : modules::table()) {
    const modules::ArgSpec* first = nullptr;
    for (const auto& a : row.args)
      if (a.kind == modules::ArgKind::Text) {
        first = &a;
        break;
      }
    if (!first) continue;
    auto r = modules::query(row.name, json::object());
    ASSERT_FALSE(r) << row.name;
    EXPECT_EQ(r.error().message, "missing argument '" + std::string(first->key) + "'");
  }
}

TEST(Dispatcher, WrappedRepliesAreAvailable) {
  auto r = modules::query("app.capabilities", json::array());
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value()["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(r.value()["data"]["capabilities"].size(), 41u);
}
