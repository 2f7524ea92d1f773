#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/queries.hpp"
#include "app/query_table.hpp"
#include "core/json.hpp"
#include "modules/mod.hpp"
#include "modules/table.hpp"

using core::AppResult;
using core::json;
using modules::ArgKind;
using modules::QueryRow;
namespace arg = modules::arg;

TEST(Dispatcher, UnknownNamesAreRefusedExactly) {
  for (std::string name : std::vector<std::string>{"Storage.largest", "app.capabilities ", "app.capabilitie",
                           "app.capabilitiess", "App.capabilities", "app", "", "storage", " app.history",
                           std::string("app.history\0", 12)}) {
    auto r = app::query(name, json());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, "Unknown query '" + name + "'");
  }
}

TEST(Dispatcher, TableIsWellFormed) {
  std::set<std::string_view> seen;
  const auto& table = app::table();
  for (const QueryRow* row : table.rows()) {
    EXPECT_TRUE(seen.insert(row->name).second) << "duplicate " << row->name;
    EXPECT_NE(row->handler.call, nullptr) << row->name;
    // Every registered name is found, and is found as itself.
    EXPECT_EQ(app::find_row(row->name), row);
    EXPECT_EQ(table.find(row->name), row);
    // Its prefix leads to the list it is registered in.
    EXPECT_EQ(app::home_row(row->name), row) << "no home for " << row->name;
  }
  // The application's rows are all in the joined table.
  for (const QueryRow& row : app::queries()) EXPECT_EQ(app::find_row(row.name), &row);
  EXPECT_EQ(app::find_row("app.histor"), nullptr);
  EXPECT_EQ(app::find_row("app.historyy"), nullptr);
}

TEST(Dispatcher, RequiredArgumentsFailBeforeTheHandler) {
  for (const QueryRow* row : app::table().rows()) {
    const modules::ArgSpec* first = nullptr;
    for (const auto& a : row->args())
      if (a.kind == ArgKind::Text) {
        first = &a;
        break;
      }
    if (!first) continue;
    auto r = app::query(row->name, json::object());
    ASSERT_FALSE(r) << row->name;
    EXPECT_EQ(r.error().message, "missing argument '" + std::string(first->key) + "'");
  }
}

TEST(Dispatcher, WrappedRepliesAreAvailable) {
  auto r = app::query("app.capabilities", json::array());
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value()["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(r.value()["data"]["capabilities"].size(), 41u);
  EXPECT_TRUE(r.value()["data"]["os"].is_object());
}

namespace {
// What the handler of a test row saw.
json g_seen;

json record(std::string_view path, const std::string& source, std::optional<std::string> module, uint64_t limit,
            uint32_t pid, bool user) {
  g_seen = json{{"path", path},   {"source", source}, {"module", module ? json(*module) : json()},
                {"limit", limit}, {"pid", pid},       {"user", user}};
  return json("bare");
}

AppResult<core::Envelope> with_whole(std::string kind, const json& whole) {
  g_seen = json{{"kind", kind}, {"whole", whole}};
  return modules::avail(modules::Status::Partial, "only some", whole);
}

AppResult<json> failing_bare() {
  return core::AppError::make(core::ErrorCode::NotFound, "gone").with_detail("d").with_recovery("r");
}
AppResult<core::Envelope> failing_envelope() {
  return core::AppError::make(core::ErrorCode::CommandFailed, "broke").with_detail("d2");
}
core::Envelope whole_envelope() { return modules::missing("smartctl"); }
json throwing() { return json("x").at("missing"); }  // a library error

constexpr QueryRow kRecord{
    "test.record",
    modules::adapt<&record>(arg::text<"path">, arg::text_or<"source", "apt">, arg::optional_text<"module">,
                            arg::unsigned_or<"limit", 200>, arg::unsigned32_or<"pid", 7>, arg::flag<"user">)};
constexpr QueryRow kWholeRow{"test.whole", modules::adapt<&with_whole>(arg::text<"kind">, arg::whole)};

// The adapter accepts exactly the parameter type of each argument kind.
void takes_text(std::string) {}
void takes_text_ref(std::string&) {}
void takes_u64(uint64_t) {}
void takes_u32(uint32_t) {}
void takes_int(int) {}
void takes_optional(const std::optional<std::string>&) {}
void takes_json_copy(json) {}
json answers_nothing() { return nullptr; }
int answers_int() { return 0; }
json takes_two(std::string, bool) { return nullptr; }
static_assert(modules::kAdaptable<&answers_nothing>);
static_assert(modules::kAdaptable<&takes_two, ArgKind::Text, ArgKind::Flag>);
static_assert(modules::kAdaptable<&takes_two, ArgKind::TextOr, ArgKind::Flag>);
static_assert(!modules::kAdaptable<&takes_two, ArgKind::Flag, ArgKind::Text>);  // order matters
static_assert(!modules::kAdaptable<&takes_two, ArgKind::Text>);                 // count matters
static_assert(!modules::kAdaptable<&answers_int>);                              // no reply type
static_assert(!modules::kAdaptable<&takes_text, ArgKind::Text>);                // answers nothing
static_assert(!modules::kAdaptable<&takes_text_ref, ArgKind::Text>);
static_assert(!modules::kAdaptable<&takes_u64, ArgKind::Unsigned32>);
static_assert(!modules::kAdaptable<&takes_u32, ArgKind::Unsigned>);
static_assert(!modules::kAdaptable<&takes_int, ArgKind::Unsigned>);
static_assert(!modules::kAdaptable<&takes_optional, ArgKind::Text>);
static_assert(!modules::kAdaptable<&takes_json_copy, ArgKind::Whole>);
static_assert(modules::detail::accepts<ArgKind::OptionalText, const std::optional<std::string>&>());
static_assert(modules::detail::accepts<ArgKind::Whole, const json&>());
static_assert(!modules::detail::accepts<ArgKind::Whole, json&>());
static_assert(modules::detail::accepts<ArgKind::Text, std::string_view>());
static_assert(!modules::detail::accepts<ArgKind::Flag, int>());
}  // namespace

TEST(Dispatcher, ArgumentsAreReadIntoTheHandlersTypes) {
  struct Case {
    const char* args;
    const char* seen;  // null: the call fails with the message below
    const char* error = nullptr;
  } cases[] = {
      {R"({"path": "/x"})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 200, "pid": 7, "user": false})"},
      {R"({"path": "", "source": null, "limit": 0, "pid": 4294967295, "user": true, "module": "m"})",
       R"({"path": "", "source": "apt", "module": "m", "limit": 0, "pid": 4294967295, "user": true})"},
      {R"({"path": "/x", "source": "snap", "pid": 0, "user": "true"})",
       R"({"path": "/x", "source": "snap", "module": null, "limit": 200, "pid": 0, "user": false})"},
      {R"({"path": "/x", "user": 1, "module": 5, "limit": null})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 200, "pid": 7, "user": false})"},
      {R"({"path": "/x", "limit": 18446744073709551615})",
       R"({"path": "/x", "source": "apt", "module": null, "limit": 18446744073709551615, "pid": 7, "user": false})"},
      // A number of the wrong kind is refused, not read as the default.
      {R"({"path": "/x", "limit": "10"})", nullptr,
       "argument 'limit' must be a whole number, 0 or more (got string \"10\")"},
      {R"({"path": "/x", "limit": -1})", nullptr, "argument 'limit' must be a whole number, 0 or more (got integer `-1`)"},
      {R"({"path": "/x", "pid": 2.0})", nullptr,
       "argument 'pid' must be a whole number, 0 or more (got floating point `2.0`)"},
      {R"({"path": "/x", "pid": 1.5})", nullptr,
       "argument 'pid' must be a whole number, 0 or more (got floating point `1.5`)"},
      {R"({"path": 5})", nullptr, "argument 'path' must be a string (got integer)"},
      {R"({"path": null})", nullptr, "missing argument 'path'"},
      {"null", nullptr, "missing argument 'path'"},
      {R"(["path"])", nullptr, "missing argument 'path'"},
      {R"("path")", nullptr, "missing argument 'path'"},
      // Keeping the low 32 bits would give pid 1 and pid 0.
      {R"({"path": "/x", "pid": 4294967297})", nullptr,
       "argument 'pid' is out of range: 4294967297 is more than 4294967295"},
      {R"({"path": "/x", "pid": 4294967296})", nullptr,
       "argument 'pid' is out of range: 4294967296 is more than 4294967295"},
      // Arguments are read in order: the first refused one is reported.
      {R"({"pid": 4294967296})", nullptr, "missing argument 'path'"},
  };
  for (const auto& c : cases) {
    json args = json::parse(c.args);
    g_seen = nullptr;
    auto r = modules::call_row(core::host(), kRecord, args);
    if (!c.seen) {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_TRUE(g_seen.is_null()) << "the handler ran for " << c.args;
      continue;
    }
    ASSERT_TRUE(r) << c.args;
    EXPECT_EQ(g_seen, json::parse(c.seen)) << c.args;
    // A bare answer is wrapped.
    EXPECT_EQ(r.value()["data"], "bare");
    EXPECT_EQ(r.value()["_availability"], json({{"status", "available"}}));
  }
}

// Every row of the program reads its numbers the same way: a wrongly typed
// one is refused by name before the handler runs, whichever door it came
// through (they all dispatch here).
TEST(Dispatcher, EveryNumberArgumentRefusesWhatIsNoWholeNumber) {
  const json bad[] = {"1", 1.5, 2.0, -1, true, json::array({1}), json::object()};
  std::set<std::string> checked;
  for (const QueryRow* row : app::table().rows()) {
    for (const modules::ArgSpec& spec : row->args()) {
      if (spec.kind != ArgKind::Unsigned && spec.kind != ArgKind::Unsigned32) continue;
      json args = json::object();
      for (const modules::ArgSpec& other : row->args())
        if (other.kind == ArgKind::Text) args[std::string(other.key)] = "x";
      std::vector<json> values(std::begin(bad), std::end(bad));
      if (spec.kind == ArgKind::Unsigned32) values.push_back(4294967296ull);
      for (const json& v : values) {
        args[std::string(spec.key)] = v;
        auto r = app::query(row->name, args);
        ASSERT_FALSE(r) << row->name << " " << args.dump();
        EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << row->name;
        EXPECT_NE(r.error().message.find("argument '" + std::string(spec.key) + "'"), std::string::npos)
            << row->name << ": " << r.error().message;
      }
      checked.insert(std::string(row->name) + " " + std::string(spec.key));
    }
  }
  // Numbers that rows once read from the whole arguments themselves.
  for (const char* want : {"processes.details pid", "logs.query lines", "files.list offset", "files.list limit",
                           "app.history limit"})
    EXPECT_TRUE(checked.contains(want)) << want;
  // The search's filters are read from the whole arguments by the search.
  for (const char* key : {"min_size", "max_size", "modified_within_days", "modified_before_days"}) {
    for (const json& v : bad) {
      json args = {{"path", "/nonexistent"}, {key, v}};
      auto r = app::query("files.search", args);
      ASSERT_FALSE(r) << args.dump();
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
      EXPECT_NE(r.error().message.find(std::string("argument '") + key + "'"), std::string::npos) << r.error().message;
    }
  }
}

TEST(Dispatcher, WholeArgumentsAndEnvelopesPassUnchanged) {
  for (const json& args : {json{{"kind", "k"}, {"extra", {1, 2}}}, json{{"kind", "k"}}}) {
    auto r = modules::call_row(core::host(), kWholeRow, args);
    ASSERT_TRUE(r) << args.dump();
    // The whole value, the named argument included.
    EXPECT_EQ(g_seen, json({{"kind", "k"}, {"whole", args}}));
    // An envelope is answered as it is, not wrapped again.
    EXPECT_EQ(r.value()["_availability"], json({{"reason", "only some"}, {"status", "partial"}}));
    EXPECT_EQ(r.value()["data"], args);
  }
  g_seen = nullptr;
  auto r = modules::call_row(core::host(), kWholeRow, json::array());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing argument 'kind'");
  EXPECT_TRUE(g_seen.is_null());

  constexpr QueryRow envelope{"test.envelope", modules::adapt<&whole_envelope>()};
  auto e = modules::call_row(core::host(), envelope, json());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.value()["_availability"]["status"], "missing_dependency");
  EXPECT_TRUE(e.value()["data"].is_null());
}

TEST(Dispatcher, HandlerErrorsPassUnchanged) {
  constexpr QueryRow bare{"test.fail", modules::adapt<&failing_bare>()};
  auto r = modules::call_row(core::host(), bare, json());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_json_text(),
            R"({"code":"not_found","message":"gone","detail":"d","recovery":"r"})");
  constexpr QueryRow envelope{"test.fail_envelope", modules::adapt<&failing_envelope>()};
  r = modules::call_row(core::host(), envelope, json());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_json_text(), R"({"code":"command_failed","message":"broke","detail":"d2"})");
}

TEST(Dispatcher, AThrowingHandlerBecomesAnInternalError) {
  constexpr QueryRow row{"test.throw", modules::adapt<&throwing>()};
  auto r = modules::call_row(core::host(), row, json());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Internal);
  EXPECT_EQ(r.error().message.rfind("internal error: ", 0), 0u) << r.error().message;
}

TEST(Table, ANameRegisteredTwiceIsRefused) {
  constexpr QueryRow first[] = {{"test.a", modules::adapt<&answers_nothing>()},
                                {"test.same", modules::adapt<&answers_nothing>()}};
  constexpr QueryRow second[] = {{"test.b", modules::adapt<&answers_nothing>()},
                                 {"test.same", modules::adapt<&answers_nothing>()}};
  constexpr QueryRow within[] = {{"test.x", modules::adapt<&answers_nothing>()},
                                 {"test.y", modules::adapt<&answers_nothing>()},
                                 {"test.x", modules::adapt<&answers_nothing>()}};
  struct Case {
    std::vector<std::span<const QueryRow>> lists;
    const char* error;
  } cases[] = {
      {{first, second}, "query 'test.same' is registered twice"},
      {{within}, "query 'test.x' is registered twice"},
      {{first, first}, "query 'test.a' is registered twice"},
  };
  for (const auto& c : cases) {
    auto t = modules::join(c.lists);
    ASSERT_FALSE(t) << c.error;
    EXPECT_EQ(t.error().message, c.error);
  }

  // Distinct names join, keep their order and are found by exact name only.
  constexpr QueryRow other[] = {{"test.z", modules::adapt<&answers_nothing>()},
                                {"test.b2", modules::adapt<&answers_nothing>()}};
  const std::span<const QueryRow> lists[] = {first, other};
  auto t = modules::join(lists);
  ASSERT_TRUE(t);
  std::vector<std::string_view> order;
  for (const QueryRow* row : t->rows()) order.push_back(row->name);
  EXPECT_EQ(order, (std::vector<std::string_view>{"test.a", "test.same", "test.z", "test.b2"}));
  EXPECT_EQ(t->find("test.z"), &other[0]);
  EXPECT_EQ(t->find("test.same"), &first[1]);
  for (std::string_view miss : {"test", "test.", "test.b", "test.zz", "", "Test.a", "test.sam"})
    EXPECT_EQ(t->find(miss), nullptr) << miss;
  EXPECT_EQ(modules::join({}).value().find("test.a"), nullptr);
}
