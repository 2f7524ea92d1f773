// The streaming writer against the JSON library's own dump: every layout the
// program prints or sends, odd strings and numbers, whole values dropped in
// among streamed ones, a reply whose array is written row by row, and a
// stream that cannot be written.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_stream.hpp"

using core::json;
namespace js = core::json_stream;

namespace {

// Describes v to the writer one event at a time, as a handler does.
void js_replay(js::Writer& w, const json& v) {
  // The library stores signed and unsigned integers as separate types, so each goes out through
  // its own overload; the largest uint64_t would not fit in an int64_t. The default branch writes
  // null, for a null value and for anything else not listed.
  switch (v.type()) {
    case json::value_t::object:
      w.begin_object();
      // items() walks the members in the object's own order, which dump() also follows, so the two
      // texts can be compared byte for byte.
      for (const auto& [k, m] : v.items()) {
        w.key(k);
        js_replay(w, m);
      }
      w.end_object();
      return;
    case json::value_t::array:
      w.begin_array();
      for (const auto& m : v) js_replay(w, m);
      w.end_array();
      return;
    case json::value_t::string: w.string(v.get_ref<const std::string&>()); return;
    case json::value_t::boolean: w.boolean(v.get<bool>()); return;
    case json::value_t::number_integer: w.number(v.get<int64_t>()); return;
    case json::value_t::number_unsigned: w.number(v.get<uint64_t>()); return;
    case json::value_t::number_float: w.real(v.get<double>()); return;
    default: w.null(); return;
  }
}

// The reference text. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
// handler would throw on the bad strings in the sample. The false leaves non-ASCII characters
// unescaped.
std::string js_dump(const json& v, int indent) { return v.dump(indent, ' ', false, json::error_handler_t::replace); }

// One value that gathers the awkward cases. Both the text tests and the tree test use it, so a
// case added here is checked through each writer.
json js_sample() {
  json v = json::object();
  v["_availability"] = {{"status", "partial"}, {"reason", "Could not read 1 item: /t/\"q\" (Permission denied)"}};
  v["empty_object"] = json::object();
  v["empty_array"] = json::array();
  v["nested"] = json::array({json::array(), json::object(), json::array({1, json::array({2})}), {{"k", nullptr}}});
  // The string with an embedded zero byte needs its length, 24, spelled out: built from the bare
  // literal it would end after "nul". The strings from "bad" onwards are invalid UTF-8: a stray
  // byte, a cut sequence, a lone continuation byte, an overlong form, and a cut sequence after 300
  // plain characters.
  v["strings"] = json::array({"", "plain", "quote \" backslash \\ slash /", "tab\there\nnew\rline\x08\x0c",
                              std::string("nul\0one\x01 esc\x1b unit\x1f del\x7f", 24), "Résumé данные ΣΗΜΕΙΩΣΗ 😀",
                              "bad\xff", "cut \xe2\x82", "lone \x80 tail", "over \xc0\xaf long",
                              std::string(300, 'n') + "\xf0\x9f"});
  // The uint64_t maximum lies above the int64_t range, so it is held as unsigned and takes the
  // other number() overload on replay.
  v["integers"] = json::array({0, -1, 42, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<uint64_t>::max(), uint32_t{4294967295u}});
  v["reals"] = json::array({0.0, -0.0, 0.1, 5.0, 1e300, -2.5e-310, 33.333333333333336, 1e21, 123456789012345680.0});
  // JSON has no form for NaN or infinity; dump() prints both as null, and the writer has to do the
  // same.
  v["not finite"] = json::array({std::nan(""), std::numeric_limits<double>::infinity()});
  v["flags"] = json::array({true, false, nullptr});
  // Keys need the same escaping and byte replacement as string values.
  v["key \"odd\"\n\xff"] = "value";
  return v;
}

}  // namespace

TEST(JsonStream, TextMatchesTheLibraryDumpInEveryLayout) {
  const json v = js_sample();
  // An indent of -1 gives one compact line, while 0 still breaks lines but adds no spaces.
  for (int indent : {-1, 0, 2, 4}) {
    SCOPED_TRACE(indent);
    const std::string want = js_dump(v, indent);
    std::string events, whole, mixed;
    {
      // Each writer lives in its own block and flush() is not called, so the text must be complete
      // once the writer is destroyed, before the comparison below.
      js::TextWriter w(events, indent);
      js_replay(w, v);
    }
    {
      js::TextWriter w(whole, indent);
      w.value(v);
    }
    {
      // Whole values at depth inside streamed containers keep their indent.
      js::TextWriter w(mixed, indent);
      w.begin_object();
      for (const auto& [k, m] : v.items()) {
        w.key(k);
        // Arrays are opened by hand and their elements passed whole, so value() starts two levels
        // deep; the other members start one level deep.
        if (m.is_array()) {
          w.begin_array();
          for (const auto& e : m) w.value(e);
          w.end_array();
        } else {
          w.value(m);
        }
      }
      w.end_object();
    }
    EXPECT_EQ(events, want);
    EXPECT_EQ(whole, want);
    EXPECT_EQ(mixed, want);
  }
}

TEST(JsonStream, TreeWriterBuildsTheSameValue) {
  const json v = js_sample();
  js::TreeWriter t;
  js_replay(t, v);
  // NaN is unequal to itself: compare what each prints.
  EXPECT_EQ(js_dump(t.take(), 2), js_dump(v, 2));
  js::TreeWriter scalar;
  // A single scalar with no container around it is a complete value.
  scalar.string("only");
  EXPECT_EQ(scalar.take(), "only");
  // With no events at all the result is null.
  EXPECT_EQ(js::TreeWriter().take(), nullptr);
}

TEST(JsonStream, StreamedReplyPutsTheRowsAtTheirMember) {
  // The empty "entries" array marks the place where the rows go. It is followed by "free" and
  // "path", so the writer has to resume the head after the last row.
  json head = {{"_availability", {{"status", "available"}}},
               {"collected_at", "2026-01-02T03:04:05+00:00"},
               {"data", {{"entries", json::array()}, {"free", 7}, {"path", "/t"}}}};
  struct Case {
    const char* name;
    int rows;
    // The keys leading from the root to the array. When empty there is nowhere to put rows, and
    // the head must come out unchanged even though the case asks for two.
    std::vector<std::string_view> at;
  };
  const Case cases[] = {
      {"rows at data.entries", 3, {"data", "entries"}},
      {"no rows", 0, {"data", "entries"}},
      {"no array: the head as it is", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.rows;
    // The function writes only the rows; the brackets around them come from the reply. The same
    // reply is turned into a value once and into text twice, so the function must give the same
    // rows on each run.
    js::Streamed reply{head, c.at, [n](js::Writer& w) {
                         for (int i = 0; i < n; ++i) {
                           w.begin_object();
                           w.member("i", i);
                           w.member("name", "row \"" + std::to_string(i) + "\"");
                           w.end_object();
                         }
                       }};
    json want = head;
    if (!c.at.empty())
      for (int i = 0; i < n; ++i)
        want["data"]["entries"].push_back({{"i", i}, {"name", "row \"" + std::to_string(i) + "\""}});
    EXPECT_EQ(js::to_value(reply), want);
    for (int indent : {-1, 2}) {
      std::string text;
      {
        js::TextWriter w(text, indent);
        js::write(w, reply);
      }
      EXPECT_EQ(text, js_dump(want, indent));
    }
  }
}

TEST(JsonStream, StdioTargetInChunksAndAFailedWrite) {
  // Far more than one chunk, so the buffer is handed over many times.
  json big = json::array();
  // The string length cycles from 0 to 36, so the rows differ in size and chunk ends do not keep
  // falling at the same point of a row.
  for (int i = 0; i < 20000; ++i) big.push_back({{"n", i}, {"s", std::string(i % 37, 'x')}});
  char* mem = nullptr;
  size_t size = 0;
  // The memory stream sets mem and size only on a flush or close, so they are read after fclose().
  // The buffer then belongs to the caller and is released with free().
  std::FILE* f = ::open_memstream(&mem, &size);
  ASSERT_NE(f, nullptr);
  {
    js::TextWriter w(f, 2);
    w.begin_object();
    w.key("rows");
    js_replay(w, big);
    w.key("tail");
    w.value(big[5]);
    w.end_object();
    // raw() adds text outside the JSON value, here the final newline that the expected text also
    // appends.
    w.raw("\n");
    EXPECT_TRUE(w.flush());
  }
  std::fclose(f);
  const std::string got(mem, size);
  std::free(mem);
  EXPECT_EQ(got, js_dump(json{{"rows", big}, {"tail", big[5]}}, 2) + "\n");

  // Writing to this Linux device fails with ENOSPC, as if the disk were full.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  // Without stdio's own buffer the failure reaches the writer at the write itself, not at some
  // later flush. setvbuf() has to come before any output on the stream.
  std::setvbuf(full, nullptr, _IONBF, 0);
  {
    js::TextWriter w(full, 2);
    // The rows exceed one chunk, so writing fails while events are still arriving. The writer must
    // accept the rest and still report the failure and its errno at the end.
    js_replay(w, big);
    EXPECT_FALSE(w.flush());
    EXPECT_EQ(w.error(), ENOSPC);
  }
  std::fclose(full);
}
