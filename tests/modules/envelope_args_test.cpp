#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/json.hpp"
#include "modules/mod.hpp"
#include "support/fixtures.hpp"

using core::json;
namespace fs = std::filesystem;

TEST(Envelope, Builders) {
  json e = modules::ok(nullptr).value;
  EXPECT_EQ(e["_availability"], json({{"status", "available"}}));
  EXPECT_TRUE(e["data"].is_null());
  EXPECT_TRUE(e["collected_at"].is_string());
  // Keys in ascending byte order when written.
  auto text = core::json_io::dump_compact(modules::avail(modules::Status::Available, "", 1).value);
  EXPECT_EQ(text.find("\"_availability\":{\"reason\":\"\",\"status\":\"available\"}"), 1u) << text;
  EXPECT_LT(text.find("collected_at"), text.find("\"data\""));

  auto m = modules::missing("smartctl").value;
  EXPECT_EQ(m["_availability"]["status"], "missing_dependency");
  EXPECT_EQ(m["_availability"]["reason"],
            "smartctl is not installed. Install with: sudo apt install smartmontools");
  EXPECT_TRUE(m["data"].is_null());
  EXPECT_EQ(modules::missing("frobnicate").value["_availability"]["reason"],
            "frobnicate is not installed. Install with: sudo apt install the package providing it");
}

// The wire texts the front end and other replies read; a reply's status
// passed on must be one of them.
TEST(Envelope, StatusTexts) {
  using core::envelope::Status;
  struct Case {
    Status status;
    const char* wire;
  } cases[] = {
      {Status::Available, "available"},
      {Status::Partial, "partial"},
      {Status::Unsupported, "unsupported"},
      {Status::MissingDependency, "missing_dependency"},
      {Status::PermissionRequired, "permission_required"},
  };
  for (const auto& [status, wire] : cases) {
    EXPECT_EQ(modules::avail(status, "r", nullptr).value["_availability"]["status"], wire);
    EXPECT_EQ(core::envelope::parse_status(wire), status) << wire;
  }
  for (const char* unknown : {"", "Available", "ok", "missing dependency", "partial "})
    EXPECT_THROW(core::envelope::parse_status(unknown), std::invalid_argument) << unknown;
}

TEST(Args, TextReaders) {
  EXPECT_EQ(modules::text(json{{"path", ""}}, "path").value(), "");
  EXPECT_EQ(modules::text(json{{"path", "/x"}, {"other", 1}}, "path").value(), "/x");
  struct Refused {
    json args;
    const char* message;
  } refused[] = {
      {json{{"path", 5}}, "argument 'path' must be a string (got integer)"},
      {json{{"path", json::array({"x"})}}, "argument 'path' must be a string (got array)"},
      {json{{"path", true}}, "argument 'path' must be a string (got boolean)"},
      {json{{"path", nullptr}}, "missing argument 'path'"},
      {json{{"Path", "x"}}, "missing argument 'path'"},
      {json(), "missing argument 'path'"},
      {json::array(), "missing argument 'path'"},
      {json("path"), "missing argument 'path'"},
  };
  for (const auto& [a, message] : refused) {
    auto r = modules::text(a, "path");
    ASSERT_FALSE(r) << a.dump();
    EXPECT_EQ(r.error().message, message);
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_FALSE(r.error().detail);
    EXPECT_FALSE(modules::optional_text(a, "path")) << a.dump();
  }
  EXPECT_FALSE(modules::optional_text(json{{"source", nullptr}}, "source"));
  EXPECT_EQ(modules::optional_text(json{{"source", "snap"}}, "source"), "snap");
  EXPECT_EQ(modules::optional_text(json{{"source", ""}}, "source"), "");
}

// A number reader's answer to one row of a table: the value, or the refusal
// with its message when the row names one.
template <class T>
void expect_read(const core::AppResult<T>& r, const char* args, T want, const char* error) {
  if (error) {
    ASSERT_FALSE(r) << args;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(r.error().message, error);
  } else {
    ASSERT_TRUE(r) << args;
    EXPECT_EQ(*r, want) << args;
  }
}

TEST(Args, NumberAndBoolReaders) {
  struct Case {
    const char* args;
    uint64_t want;  // when accepted
    const char* error = nullptr;
  } cases[] = {
      {R"({})", 200},
      {R"({"limit":null})", 200},
      {R"([1])", 200},
      {R"({"limit":0})", 0},
      {R"({"limit":18446744073709551615})", 18446744073709551615ull},
      // A wrongly typed number is refused by name, never read as the default.
      {R"({"limit":-1})", 0, "argument 'limit' must be a whole number, 0 or more (got integer `-1`)"},
      {R"({"limit":2.5})", 0, "argument 'limit' must be a whole number, 0 or more (got floating point `2.5`)"},
      {R"({"limit":2.0})", 0, "argument 'limit' must be a whole number, 0 or more (got floating point `2.0`)"},
      {R"({"limit":1e3})", 0, "argument 'limit' must be a whole number, 0 or more (got floating point `1000.0`)"},
      {R"({"limit":"5"})", 0, "argument 'limit' must be a whole number, 0 or more (got string \"5\")"},
      {R"({"limit":true})", 0, "argument 'limit' must be a whole number, 0 or more (got boolean `true`)"},
      {R"({"limit":[5]})", 0, "argument 'limit' must be a whole number, 0 or more (got sequence)"},
      // Above 64 bits the text is read as a float.
      {R"({"limit":18446744073709551616})", 0,
       "argument 'limit' must be a whole number, 0 or more (got floating point `1.8446744073709552e+19`)"},
  };
  for (auto& c : cases)
    expect_read(modules::unsigned_or(core::json_io::parse(c.args).value(), "limit", 200), c.args, c.want, c.error);
  // Built in code, a small integer is held signed; it still counts.
  EXPECT_EQ(*modules::unsigned_or(json{{"limit", 4}}, "limit", 200), 4u);
  EXPECT_FALSE(modules::unsigned_or(json{{"limit", -4}}, "limit", 200));
  EXPECT_TRUE(modules::flag(json{{"user", true}}, "user"));
  for (const json& a : {json{{"user", "true"}}, json{{"user", 1}}, json{{"user", false}}, json{{"user", nullptr}}, json()})
    EXPECT_FALSE(modules::flag(a, "user")) << a.dump();
}

TEST(Args, Unsigned32RefusesWhatDoesNotFit) {
  struct Case {
    const char* args;
    uint32_t want;  // when accepted
    const char* error = nullptr;
  } cases[] = {
      {R"({})", 7},
      {R"({"pid":0})", 0},
      {R"({"pid":4294967295})", 4294967295u},
      {R"({"pid":-1})", 0, "argument 'pid' must be a whole number, 0 or more (got integer `-1`)"},
      {R"({"pid":1.0})", 0, "argument 'pid' must be a whole number, 0 or more (got floating point `1.0`)"},
      {R"({"pid":"1"})", 0, "argument 'pid' must be a whole number, 0 or more (got string \"1\")"},
      {R"({"pid":18446744073709551616})", 0,
       "argument 'pid' must be a whole number, 0 or more (got floating point `1.8446744073709552e+19`)"},
      {R"({"pid":4294967296})", 0, "argument 'pid' is out of range: 4294967296 is more than 4294967295"},
      {R"({"pid":4294967297})", 0, "argument 'pid' is out of range: 4294967297 is more than 4294967295"},
      {R"({"pid":18446744073709551615})", 0,
       "argument 'pid' is out of range: 18446744073709551615 is more than 4294967295"},
  };
  for (auto& c : cases)
    expect_read(modules::unsigned32_or(core::json_io::parse(c.args).value(), "pid", 7), c.args, c.want, c.error);
}

TEST(Sizes, FmtBytes) {
  struct Case {
    uint64_t b;
    const char* want;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},
               {1099511627776ull, "1.0 TB"},
               {18446744073709551615ull, "16384.0 PB"}};
  for (auto& c : cases) EXPECT_EQ(modules::fmt_bytes(c.b), c.want) << c.b;
}

TEST(Sizes, DirSize) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "d/a", std::string(100, 'a'));
  zorq_test::write_file(t.path / "d/sub/b", std::string(50, 'b'));
  fs::create_symlink(t.path / "d", t.path / "link");
  EXPECT_EQ(modules::dir_size(t.path / "d"), 150u);
  EXPECT_EQ(modules::dir_size(t.path / "d/a"), 100u);
  EXPECT_EQ(modules::dir_size(t.path / "missing"), 0u);
  // A link counts as itself, not as what it points to.
  EXPECT_EQ(modules::dir_size(t.path / "link"), (t.path / "d").string().size());
  // Links below the start are not followed.
  fs::create_symlink(t.path / "d", t.path / "d/sub/loop");
  EXPECT_EQ(modules::dir_size(t.path / "d"), 150u);
  EXPECT_EQ(modules::dir_size_fast(t.path / "link"), 150u);
  EXPECT_EQ(modules::dir_size_fast(t.path / "missing"), 0u);
}

TEST(Sizes, DirSizeFastIsBounded) {
  zorq_test::TempDir t;
  // 200,000 entries are too many for a unit test; check the bound logic on a
  // tree whose entry count we know: start + 3 files = 4 entries.
  for (int i = 0; i < 3; ++i) zorq_test::write_file(t.path / ("f" + std::to_string(i)), "xx");
  EXPECT_EQ(modules::dir_size_fast(t.path), 6u);
  // Asked only whether the tree fits, the walk ends at the first file past
  // the limit; a limit the tree does not pass still gets the whole total.
  EXPECT_EQ(modules::dir_size_fast(t.path, 3), 4u);
  EXPECT_EQ(modules::dir_size_fast(t.path, 6), 6u);
}

TEST(Args, RandomArgumentValuesNeverCrashTheReaders) {
  std::mt19937 rng(7);
  auto random_value = [&](auto& self, int depth) -> json {
    switch (rng() % (depth > 3 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return rng() % 2 == 0;
      case 2: return static_cast<int64_t>(rng()) - (1ll << 31);
      case 3: return static_cast<double>(rng()) / 7.0;
      case 4: return std::string(rng() % 5, static_cast<char>('a' + rng() % 3));
      case 5: return static_cast<uint64_t>(rng()) << 32;
      case 6: {
        json a = json::array();
        for (int i = rng() % 4; i > 0; --i) a.push_back(self(self, depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        for (int i = rng() % 4; i > 0; --i)
          o[std::string(1, static_cast<char>('a' + rng() % 3))] = self(self, depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 3000; ++i) {
    json a = random_value(random_value, 0);
    for (const char* k : {"a", "b", "c"}) {
      auto r = modules::text(a, k);
      EXPECT_EQ(r.ok(), a.is_object() && a.contains(k) && a[k].is_string());
      (void)modules::optional_text(a, k);
      auto v = modules::unsigned_or(a, k, 42);
      const json* m = modules::member(a, k);
      bool whole = m && (m->is_number_unsigned() || (m->is_number_integer() && m->get<int64_t>() >= 0));
      // Absent or null: the default; a whole number: itself; anything else is refused.
      EXPECT_EQ(v.ok(), !m || m->is_null() || whole);
      if (v && (!m || m->is_null())) {
        EXPECT_EQ(*v, 42u);
      }
      EXPECT_EQ(modules::unsigned32_or(a, k, 42).ok(), v && *v <= 4294967295u);
      (void)modules::flag(a, k);
    }
    if (i % 200 == 0) {
      EXPECT_TRUE(app::query("app.capabilities", a).ok());
    }
  }
}
