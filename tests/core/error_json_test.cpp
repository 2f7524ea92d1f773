#include <cstdio>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_box.hpp"
#include "core/json_read.hpp"

using core::AppError;
using core::ErrorCode;
using core::json;

TEST(ErrorRecord, JsonFormOmitsAbsentFields) {
  auto e = AppError::make(ErrorCode::Protected, "Protected location");
  EXPECT_EQ(e.to_json_text(), R"({"code":"protected","message":"Protected location"})");
  EXPECT_EQ(e.to_json().size(), 2u);
  EXPECT_EQ(e.text(), "protected: Protected location");

  auto r = AppError::make(ErrorCode::CommandFailed, "x").with_recovery("do y");
  EXPECT_EQ(r.to_json_text(), R"({"code":"command_failed","message":"x","recovery":"do y"})");
  auto d = AppError::make(ErrorCode::Timeout, "t").with_detail("d").with_recovery("r");
  EXPECT_EQ(d.to_json_text(), R"({"code":"timeout","message":"t","detail":"d","recovery":"r"})");
}

// Every refusal leaves the process through its record: a message or detail
// that quotes its input leaves with the credentials in it masked, and the
// system's own words (which may name a password without quoting one) whole.
TEST(ErrorRecord, QuotedSecretsLeaveRedacted) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Not a repository: rest:https://backup:PASSWORD@host/repo",
       "Not a repository: rest:https://[REDACTED]@host/repo"},
      {"GET /v1 answered 401 to Bearer abcdef0123456789", "GET /v1 answered 401 to Bearer [REDACTED]"},
      {"restic exited 1: RESTIC_PASSWORD=hunter2hunter2 not accepted",
       "restic exited 1: RESTIC_PASSWORD=[REDACTED] not accepted"},
      {"mysqldump --password s3cr3t-value failed", "mysqldump --password [REDACTED] failed"},
      {"gpasswd: user 'x' does not exist", "gpasswd: user 'x' does not exist"},
      {"Password contains invalid characters", "Password contains invalid characters"},
      {"The token expired; sign in again", "The token expired; sign in again"},
  };
  for (const auto& c : cases) {
    const json j = AppError::make(ErrorCode::InvalidInput, c.text).with_detail(c.text).to_json();
    EXPECT_EQ(j["message"], c.want) << c.text;
    EXPECT_EQ(j["detail"], c.want) << c.text;
  }
}

TEST(ErrorRecord, Constructors) {
  auto m = AppError::missing_tool("smartctl", "smartmontools");
  EXPECT_EQ(m.code, ErrorCode::MissingDependency);
  EXPECT_EQ(m.message, "'smartctl' is not installed");
  EXPECT_EQ(m.recovery, "Install it with: sudo apt install smartmontools");
  EXPECT_FALSE(m.detail);

  struct Case {
    std::errc err;
    ErrorCode want;
  } cases[] = {{std::errc::no_such_file_or_directory, ErrorCode::NotFound},
               {std::errc::permission_denied, ErrorCode::PermissionDenied},
               {std::errc::file_exists, ErrorCode::Internal},
               {std::errc::is_a_directory, ErrorCode::Internal}};
  for (auto& c : cases) {
    auto e = AppError::from_io(std::make_error_code(c.err));
    EXPECT_EQ(e.code, c.want) << e.message;
    EXPECT_FALSE(e.message.empty());
  }

  auto j = core::json_io::parse("{");
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().code, ErrorCode::Internal);
  EXPECT_EQ(j.error().message.rfind("JSON: ", 0), 0u);
}

TEST(ErrorRecord, CodeReader) {
  EXPECT_EQ(core::error::read_code(json("timeout")), ErrorCode::Timeout);
  EXPECT_EQ(static_cast<int>(*core::error::read_code(json("timeout"))), 6);
  EXPECT_EQ(core::error::read_code(json{{"cancelled", nullptr}}), ErrorCode::Cancelled);
  for (const json& bad : {json("Timeout"), json("time_out"), json(6), json::object(),
                          json{{"timeout", nullptr}, {"internal", nullptr}}, json{{"timeout", 1}}})
    EXPECT_FALSE(core::error::read_code(bad)) << bad.dump();
}

TEST(JsonLayer, StrictParsing) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {" {\"a\":1}\n", true},
      {"[1,2]", true},
      {"{\"a\":1,\"a\":2}", false},          // a key given twice
      {"{\"o\":{\"k\":1,\"k\":1}}", false},  // also when nested
      {"[{\"k\":1},{\"k\":2}]", true},       // equal keys in sibling objects are fine
      {"{\"a\":{\"b\":1},\"b\":2}", true},   // inner keys do not leak out
      {"{} {}", false},                      // two values
      {"{\"a\":1} x", false},
      {"", false},
      {"// c\n{}", false},
  };
  for (auto& c : cases) EXPECT_EQ(core::json_io::parse(c.text).ok(), c.ok) << c.text;
  EXPECT_TRUE(core::json_io::parse_or_null("nope").is_null());
}

TEST(JsonLayer, WritersNeverThrowOnInvalidUtf8) {
  json j = {{"s", std::string("a\xff"
                              "b")}};
  EXPECT_EQ(core::json_io::dump_compact(j),
            "{\"s\":\"a\xEF\xBF\xBD"
            "b\"}");
  EXPECT_EQ(core::json_io::dump_pretty(json{{"a", json::array()}, {"b", json::object()}, {"c", 1}}),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": 1\n}");
}

TEST(JsonLayer, StreamedPrettyTextEqualsTheDumpedOne) {
  json j = {{"s", std::string("a\xff"
                              "b")},
            {"list", json::array({1, json::object(), json::array(), nullptr})},
            {"n", 2.5},
            {"o", {{"k", "v"}}}};
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(core::json_io::write_pretty(f, j));
  std::fflush(f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  ASSERT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
  EXPECT_EQ(text, core::json_io::dump_pretty(j));

  // A full device fails the write once stdio's buffer goes out.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(core::json_io::write_pretty(full, j));
  std::fclose(full);
}

TEST(JsonLayer, RandomAndTruncatedInputsNeverCrash) {
  std::mt19937 rng(1234);
  const std::string seeds[] = {R"({"name":"x","args":{"limit":5,"path":"/tmp"}})",
                               R"([1,2.5e3,-0,"\u00e9",true,null,{"a":[{}]}])"};
  const char alphabet[] = "{}[]\",:0123456789.eE+-truefalsnl \\u\x80\xff";
  for (int i = 0; i < 4000; ++i) {
    std::string s = seeds[i % 2];
    if (i % 3 == 0) s.resize(rng() % (s.size() + 1));
    int edits = rng() % 4;
    for (int k = 0; k < edits && !s.empty(); ++k) s[rng() % s.size()] = alphabet[rng() % (sizeof alphabet - 1)];
    auto r = core::json_io::parse(s);
    if (r) (void)core::json_io::dump_compact(r.value());
  }
  // Deep nesting must not blow the stack of the reader or the writer.
  std::string deep(20000, '[');
  (void)core::json_io::parse(deep);
}

TEST(JsonLayer, DeepNestingIsRefused) {
  std::string ok_text(core::json_io::kMaxDepth, '[');
  ok_text += std::string(core::json_io::kMaxDepth, ']');
  EXPECT_TRUE(core::json_io::parse(ok_text));
  for (std::string open : {"[", "{\"a\":"}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    deep += "1";
    for (int i = 0; i < 100000; ++i) deep += open == "[" ? "]" : "}";
    auto r = core::json_io::parse(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "JSON: nesting deeper than 512 levels");
  }
}

TEST(JsonLayer, OneNamedTopLevelMemberMayRepeatNames) {
  // Only the object held by that member of the top-level object is waived.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"cats":{"a":true,"a":false}})", true}, {R"({"cats":{"a":{"b":1,"b":2}}})", false},  // deeper objects are not
      {R"({"x":{"cats":{"a":1,"a":2}}})", false},  // nor the member further down
      {R"({"cats":1,"cats":2})", false},           // nor the member itself
      {R"([{"cats":{"a":1,"a":2}}])", false},     {R"({"dogs":{"a":1,"a":2},"cats":{}})", false},
  };
  for (auto& c : cases) EXPECT_EQ(core::json_io::parse(c.text, "cats").ok(), c.ok) << c.text;
  auto last = core::json_io::parse(R"({"cats":{"a":true,"b":true,"a":false}})", "cats");
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["cats"], json::parse(R"({"a":false,"b":true})"));
  auto plain = core::json_io::parse(R"({"cats":{"a":true,"a":false}})");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "JSON: duplicate field `a`");
}

TEST(JsonLayer, ReadingFailureTexts) {
  // One set of texts: the action reader names the value, the stored records its type.
  namespace jr = core::json_read;
  EXPECT_EQ(jr::invalid_type(json("x"), "a boolean"), "invalid type: string \"x\", expected a boolean");
  EXPECT_EQ(jr::invalid_type_text("string", "a boolean"), "invalid type: string, expected a boolean");
  EXPECT_EQ(jr::invalid_value(json(-1), "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(jr::invalid_value_text("-1", "an integer"), "invalid value: -1, expected an integer");
  EXPECT_EQ(jr::missing_field("kind"), "missing field `kind`");
  EXPECT_EQ(jr::duplicate_field("kind"), "duplicate field `kind`");
  EXPECT_EQ(jr::invalid_length(2, "3 elements"), "invalid length 2, expected 3 elements");
  // A quoted value is shown without the credential in it.
  EXPECT_EQ(jr::invalid_type(json("rest:https://u:PASSWORD@h/r"), "a number"),
            "invalid type: string \"rest:https://[REDACTED]@h/r\", expected a number");
  EXPECT_EQ(jr::unknown_variant("https://u:PASSWORD@h", "one of a, b"),
            "unknown variant `https://[REDACTED]@h`, expected one of a, b");
}

TEST(JsonBox, HoldsItsOwnCopyAndReadsNullWhenEmpty) {
  core::JsonBox empty;
  EXPECT_TRUE(empty->is_null());
  EXPECT_EQ(empty, json());
  EXPECT_EQ(empty, core::JsonBox(json()));

  core::JsonBox a = json{{"k", json::array({1, 2})}};
  core::JsonBox b = a;
  (*b)["k"].push_back(3);
  EXPECT_EQ(a, json::parse(R"({"k":[1,2]})"));
  EXPECT_EQ(b, json::parse(R"({"k":[1,2,3]})"));
  EXPECT_FALSE(a == b);
  a = b;
  EXPECT_EQ(a, b);

  core::JsonBox moved = std::move(b);
  EXPECT_EQ(moved, json::parse(R"({"k":[1,2,3]})"));
  EXPECT_TRUE(b->is_null());  // NOLINT(bugprone-use-after-move): a moved-from box reads as null
  b = *moved;                 // and takes a value again
  EXPECT_EQ(b, moved);
  a = *a;  // assigning its own value keeps it
  EXPECT_EQ(a, moved);
}
