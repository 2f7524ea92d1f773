// Mutated action JSON (fixed seed): the reader answers with one of its
// messages or an action that writes and reads back unchanged; it never throws.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/action.hpp"
#include "core/json.hpp"
#include "support/fixtures.hpp"

using actions::Action;

namespace {

// Reads one JSON action from each line. The last line must end in a newline too, because the next
// start is always one past the newline found.
std::vector<core::json> fixture_actions() {
  std::vector<core::json> out;
  std::string text = zorq_test::read_file(zorq_test::fixture("actions/kinds.jsonl"));
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    out.push_back(core::json::parse(text.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  return out;
}

// Wraps the number 1 from the inside out, one level per turn: depth 2 with objects gives
// {"k":{"k":1}}, and depth 0 gives plain 1.
core::json deep(int depth, bool objects) {
  core::json v = 1;
  for (int i = 0; i < depth; ++i) {
    if (objects)
      v = core::json{{"k", std::move(v)}};
    else
      v = core::json::array({std::move(v)});
  }
  return v;
}

// Remainders 0 to 20 each have their own case; only 21 reaches the default, so about one value in
// 22 is a whole fixture action, nested wherever the caller puts it.
core::json random_value(std::mt19937_64& rng, const std::vector<core::json>& pool) {
  switch (rng() % 22) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::uint64_t>(rng());
    case 3: return -static_cast<std::int64_t>(rng() % 5000000000ULL) - 1;
    // Reaches 4999999999, past the unsigned 32-bit maximum of 4294967295, so some of these values
    // do not fit a 32-bit field.
    case 4: return static_cast<std::uint64_t>(rng() % 5000000000ULL);
    case 5: return std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 200) - 100);
    case 6: return 1.0;
    case 7: return core::json::parse("1e400", nullptr, false);  // discarded: out of range
    case 8: return std::string("text\"\\\n\x01\xc3\xa9");
    case 9: return "";
    case 10: return core::json::array();
    case 11: return core::json::array({"a", 1});
    case 12: return core::json::array({"a", "b"});
    case 13: return core::json::object();
    case 14: return core::json{{"kill", nullptr}};
    case 15: return core::json{{"term", 1}, {"kill", nullptr}};
    // Built in memory, so up to 2999 levels reach Action::deserialize without meeting the
    // 512-level limit on parsed text.
    case 16: return deep(static_cast<int>(rng() % 3000), rng() % 2 == 0);
    case 17: return "stop";
    case 18: return "reset_failed";
    // One more than the largest unsigned 64-bit integer, so the parser stores it as a
    // floating-point number.
    case 19: return core::json::parse("18446744073709551616");
    case 20: return -2147483648LL;
    default: return pool[rng() % pool.size()];
  }
}

// On an object with members, 0 to 6 choose a change while 7 and 8 leave it alone. On anything
// else, such as the array an earlier call made, only 7 has an effect: it replaces the whole value.
void mutate(core::json& v, std::mt19937_64& rng, const std::vector<core::json>& pool) {
  const auto op = rng() % 9;
  if (v.is_object() && !v.empty()) {
    auto it = v.begin();
    std::advance(it, static_cast<long>(rng() % v.size()));
    // A copy, because erasing the entry would destroy the key that the iterator refers to.
    const std::string key = it.key();
    switch (op) {
      case 0: v.erase(key); return;
      case 1: v[key] = random_value(rng, pool); return;
      case 2: v["kind"] = pool[rng() % pool.size()].at("kind"); return;  // fields of another kind
      case 3: v[key + "x"] = random_value(rng, pool); return;
      case 4: {  // to the array form, cut or extended
        core::json arr = core::json::array();
        // An earlier mutation may have erased "kind"; a random value then fills the first slot.
        arr.push_back(v.contains("kind") ? v["kind"] : random_value(rng, pool));
        for (auto& [k, val] : v.items())
          if (k != "kind") arr.push_back(val);
        // Runs from 0 to two more than the size: an array of 3 ends with 0 to 5 elements.
        const auto n = rng() % (arr.size() + 3);
        while (arr.size() > n && !arr.empty()) arr.erase(arr.end() - 1);
        while (arr.size() < n) arr.push_back(random_value(rng, pool));
        v = std::move(arr);
        return;
      }
      // Goes one level down: replaces the first member of an object or a random element of an
      // array, and leaves plain values as they are.
      case 5:
        if (it->is_object() && !it->empty()) {
          auto inner = it->begin();
          *inner = random_value(rng, pool);
        } else if (it->is_array() && !it->empty()) {
          (*it)[rng() % it->size()] = random_value(rng, pool);
        }
        return;
      case 6: v["kind"] = random_value(rng, pool); return;
      default: return;
    }
  }
  if (op == 7) v = random_value(rng, pool);
}

// Matches only at the start of the message, so an error from another layer, such as one beginning
// "JSON: ", does not pass.
bool is_reading_message(const std::string& m) {
  for (const char* prefix : {"invalid type: ", "invalid value: ", "missing field `", "duplicate field `",
                             "unknown variant `", "invalid length "})
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

TEST(ActionFuzz, MutatedActionsNeverCrashAndRoundTrip) {
  const auto pool = fixture_actions();
  // The pool size feeds every random pick, so adding a fixture changes the whole sequence as well
  // as this count.
  ASSERT_EQ(pool.size(), 128u);
  std::mt19937_64 rng(20240517);
  std::size_t read_ok = 0, read_failed = 0;
  for (int round = 0; round < 20000; ++round) {
    core::json v = pool[rng() % pool.size()];
    const int mutations = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < mutations; ++m) mutate(v, rng, pool);

    auto r = Action::deserialize(v);
    if (!r) {
      ++read_failed;
      ASSERT_TRUE(is_reading_message(r.error().message)) << r.error().message;
      // The same value always gives the same answer.
      ASSERT_EQ(Action::deserialize(v).error().message, r.error().message);
      continue;
    }
    ++read_ok;
    const std::string text = r->serialize();
    // Actions are stored and sent one per line, so a newline inside a string has to come out
    // escaped.
    ASSERT_EQ(text.find('\n'), std::string::npos);
    auto back = Action::from_text(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message;
    ASSERT_EQ(*back, *r) << text;
    // Reads back without going through text, so a fault in to_value cannot hide behind the writer
    // and parser.
    auto via_value = Action::deserialize(r->to_value());
    ASSERT_TRUE(via_value.ok());
    ASSERT_EQ(*via_value, *r);
  }
  // Both outcomes were exercised.
  EXPECT_GT(read_ok, 1000u);
  EXPECT_GT(read_failed, 1000u);
}

TEST(ActionFuzz, MutatedTextNeverCrashes) {
  const auto pool = fixture_actions();
  std::mt19937_64 rng(7);
  // JSON punctuation, digits and the letters of true, false and null, then a control byte, a
  // two-byte character and a byte never valid in UTF-8. Single bytes are picked, so half a
  // character can land alone.
  const std::string bytes = "{}[],:\"\\0123456789-.eEtrufalsn \x01\xc3\xa9\xff";
  for (int round = 0; round < 5000; ++round) {
    std::string text = core::json_io::dump_compact(pool[rng() % pool.size()]);
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Erasing can empty the text, and the remainder by a size of zero is undefined.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const auto at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = bytes[rng() % bytes.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, bytes[rng() % bytes.size()]); break;
      }
    }
    auto r = Action::from_text(text);
    if (r) {
      auto back = Action::from_text(r->serialize());
      ASSERT_TRUE(back.ok());
      ASSERT_EQ(*back, *r);
    }
  }
}

TEST(ActionFuzz, DeepNestingIsRefusedWithoutRecursion) {
  // The JSON layer refuses hostile nesting wherever it stands, even under a key
  // the reader would skip.
  const std::string open(100000, '['), close(100000, ']');
  for (std::string text : {R"({"kind":"mount","device":"x","skip":)" + open + close + "}",
                           R"({"kind":"mount","device":)" + open + close + "}",
                           R"({"kind":"vm","name":"v","op":{"start":)" + open + close + "}}"}) {
    auto r = Action::from_text(text);
    ASSERT_FALSE(r.ok());
    // The exact text shows that the nesting limit answered, not the action reader complaining
    // about a wrong type.
    EXPECT_EQ(r.error().message, "JSON: nesting deeper than 512 levels");
  }
}
