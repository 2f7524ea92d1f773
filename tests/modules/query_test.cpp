#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/mod.hpp"

using core::AppResult;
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

namespace {
// What the handler of a test row saw, in the row's argument order.
json g_seen;

AppResult<json> record_args(const modules::Args& a) {
  g_seen = json::object();
  g_seen["path"] = a.s(0);
  g_seen["source"] = a.s(1);
  g_seen["module"] = a.so(2) ? json(*a.so(2)) : json();
  g_seen["limit"] = a.u(3);
  g_seen["pid"] = a.u32(4);
  g_seen["user"] = a.b(5);
  g_seen["whole"] = a.whole();
  return json("bare");
}

AppResult<json> failing(const modules::Args&) {
  return core::AppError::make(core::ErrorCode::NotFound, "gone").with_detail("d").with_recovery("r");
}

using modules::ArgKind;
const modules::QueryRow kRecord{"test.record",
                                {{"path", ArgKind::Text},
                                 {"source", ArgKind::TextDefault, "apt"},
                                 {"module", ArgKind::TextOptional},
                                 {"limit", ArgKind::Unsigned, {}, 200},
                                 {"pid", ArgKind::Unsigned32, {}, 7},
                                 {"user", ArgKind::Bool}},
                                modules::kWrapped | modules::kWhole,
                                record_args};
}  // namespace

TEST(Dispatcher, ArgumentsAreReadWithTheirDefaults) {
  struct Case {
    const char* args;
    const char* seen;  // null: the call fails with the message below
    const char* error = nullptr;
  } cases[] = {
      {R"({"path": "/x"})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 200, "pid": 7, "user": false})"},
      {R"({"path": "", "source": null, "limit": 0, "pid": 4294967297, "user": true, "module": "m"})",
       R"({"path": "", "source": "apt", "module": "m", "limit": 0, "pid": 1, "user": true})"},
      {R"({"path": "/x", "source": "snap", "limit": "10", "pid": 4294967296, "user": "true"})",
       R"({"path": "/x", "source": "snap", "module": null, "limit": 200, "pid": 0, "user": false})"},
      {R"({"path": "/x", "limit": -1, "pid": 2.0, "user": 1, "module": 5})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 200, "pid": 7, "user": false})"},
      {R"({"path": "/x", "limit": 18446744073709551615, "pid": 1e3})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 18446744073709551615, "pid": 7, "user": false})"},
      {R"({"path": 5})", nullptr, "missing argument 'path'"},
      {R"({"path": null})", nullptr, "missing argument 'path'"},
      {"null", nullptr, "missing argument 'path'"},
      {R"(["path"])", nullptr, "missing argument 'path'"},
      {R"("path")", nullptr, "missing argument 'path'"},
  };
  for (const auto& c : cases) {
    json args = json::parse(c.args);
    g_seen = nullptr;
    auto r = modules::call_row(kRecord, args);
    if (!c.seen) {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_TRUE(g_seen.is_null()) << "the handler ran for " << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    json expect = json::parse(c.seen);
    expect["whole"] = args;  // the whole value, "path" included
    EXPECT_EQ(g_seen, expect) << c.args;
    // A bare answer is wrapped.
    EXPECT_EQ(r.value()["data"], "bare");
    EXPECT_EQ(r.value()["_availability"], json({{"status", "available"}}));
  }
}

TEST(Dispatcher, HandlerErrorsPassUnchanged) {
  const modules::QueryRow row{"test.fail", {}, modules::kMayFail | modules::kWrapped, failing};
  auto r = modules::call_row(row, json());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_json_text(),
            R"({"code":"not_found","message":"gone","detail":"d","recovery":"r"})");
}

TEST(Dispatcher, AThrowingHandlerBecomesAnInternalError) {
  const modules::QueryRow row{"test.throw", {}, modules::kEnvelope,
                              [](const modules::Args&) -> AppResult<json> {
                                return json("x").at("missing");  // throws a library error
                              }};
  auto r = modules::call_row(row, json());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Internal);
  EXPECT_EQ(r.error().message.rfind("internal error: ", 0), 0u) << r.error().message;
}
