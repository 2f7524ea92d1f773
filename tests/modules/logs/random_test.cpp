// Truncated and random input for the journal, boot-list and crash-report
// readers: never a crash, and the streaming crash reader agrees with a plain
// whole-text reading.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "modules/logs/boots.hpp"
#include "modules/logs/crashes.hpp"
#include "modules/logs/journal.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

// Keeps one generator for a whole test, so a seed fixes the complete run as long as the order of
// the calls stays the same. An empty alphabet stands for all 256 byte values.
struct LrnRandom {
  std::mt19937 gen;
  explicit LrnRandom(uint32_t seed) : gen(seed) {}
  // Needs n of at least 1: with 0, n - 1 would wrap round to the largest size.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(gen); }
  std::string bytes(size_t n, std::string_view alphabet = {}) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s.push_back(alphabet.empty() ? static_cast<char>(below(256)) : alphabet[below(alphabet.size())]);
    return s;
  }
  // A copy of `text` cut short, with a few bytes changed.
  std::string damage(const std::string& text, std::string_view alphabet = {}) {
    // The added 1 lets the cut fall at the very end, so uncut text turns up as well.
    std::string s = text.substr(0, below(text.size() + 1));
    // Makes 0 to 3 changes. The test for an empty text also keeps below from being called with 0.
    for (int i = 0, n = static_cast<int>(below(4)); i < n && !s.empty(); ++i)
      s[below(s.size())] = alphabet.empty() ? static_cast<char>(below(256)) : alphabet[below(alphabet.size())];
    return s;
  }
};

const std::string kLrnJournal = zorq_test::read_file(zorq_test::fixture("logs/kernel-transport.jsonl"));
const std::string kLrnBoots = zorq_test::read_file(zorq_test::fixture("logs/list-boots-one.json"));
const std::string kLrnReport = zorq_test::read_file(zorq_test::fixture("logs/app.crash"));
// Favours brackets, quotes and parts of member names, so the damage often gets past the first
// character of a parse.
constexpr std::string_view kLrnJsonish = "{}[]\",:0123456789-+.eE \\nulltruefalseMESSAGE_PRIORITY\n";

TEST(LogsRandomInput, JournalRepliesKeepTheirShape) {
  // A new seed for each run widens the search over time; failures print it so that the same input
  // can be made again.
  const uint32_t seed = std::random_device{}();
  LrnRandom r(seed);
  for (int round = 0; round < 3000; ++round) {
    // A third of the rounds are built from the alphabet alone. The others damage two copies of the
    // fixture, so complete records often survive before the cut.
    std::string out = round % 3 == 0 ? r.bytes(r.below(300), kLrnJsonish)
                                     : r.damage(kLrnJournal + kLrnJournal, round % 2 ? kLrnJsonish : "");
    // Half of the runs have no error text, and the exit codes go from 0 to 2, so both failed and
    // good runs occur.
    core::exec::CommandOutput run{out, r.below(2) ? "" : r.bytes(r.below(40)), static_cast<int32_t>(r.below(3))};
    json reply = logs::journal_reply(run, r.below(2)).value;
    const std::string status = reply["_availability"]["status"];
    if (status == "unsupported") {
      EXPECT_TRUE(reply["data"].is_null()) << seed;
      // Null data has no entries to look at, so the checks below are left out.
      continue;
    }
    const json& d = reply["data"];
    ASSERT_EQ(d["count"], d["entries"].size()) << "seed " << seed;
    for (const auto& e : d["entries"]) {
      ASSERT_EQ(e.size(), 10u) << "seed " << seed;
      ASSERT_TRUE(e["message"].is_string()) << "seed " << seed;
      ASSERT_TRUE(core::util::is_valid_utf8(e["message"].get<std::string>())) << "seed " << seed;
      ASSERT_TRUE(e["ts"].is_null() || e["ts"].is_number_integer()) << "seed " << seed;
    }
    ASSERT_TRUE(d["cursor"].is_null() || d["cursor"].is_string()) << "seed " << seed;
  }
}

TEST(LogsRandomInput, BootListsKeepTheirShape) {
  const uint32_t seed = std::random_device{}();
  LrnRandom r(seed);
  for (int round = 0; round < 3000; ++round) {
    std::string list = r.damage(kLrnBoots, round % 2 ? kLrnJsonish : "");
    // Damaged text may give no records at all; the checks apply to those that are still
    // recognised.
    for (const json& record : logs::newest_boots(list)) {
      json e = logs::boot_entry(record, 0, false);
      ASSERT_EQ(e.size(), 6u) << "seed " << seed;
      ASSERT_TRUE(e["boot_id"].is_string()) << "seed " << seed;
      ASSERT_TRUE(e["first"].is_null() || e["first"].is_number_integer()) << "seed " << seed;
    }
  }
}

// What the streaming reader must agree with: the whole text split into lines.
std::optional<std::vector<std::string>> lrn_whole_text_keys(const std::string& text) {
  // One invalid byte anywhere rejects the whole text, which is not the same as an empty list of
  // keys.
  if (!core::util::is_valid_utf8(text)) return std::nullopt;
  std::vector<std::string> keys;
  for (auto line : core::util::split_lines(text))
    if (logs::is_crash_report_key(line)) keys.emplace_back(line);
  return keys;
}

TEST(LogsRandomInput, CrashReaderAgreesWithAWholeTextReading) {
  const uint32_t seed = std::random_device{}();
  LrnRandom r(seed);
  // Mixes letters of key names with line breaks and incomplete UTF-8 bytes, the places where a
  // streaming reader can go wrong.
  constexpr std::string_view kKeyish = "PackgeDtSinalExcubhProblmTyp: \n\r\xc3\xa9\xff\x80\xe2";
  for (int round = 0; round < 3000; ++round) {
    std::string text = round % 4 == 0 ? r.bytes(r.below(200), kKeyish) : r.damage(kLrnReport, round % 2 ? kKeyish : "");
    logs::CrashKeyLines reader;
    // Pieces are 1 to 40 bytes long. The last may reach past the end, where substr cuts it.
    for (size_t i = 0; i < text.size();) {
      size_t n = 1 + r.below(40);
      reader.feed(std::string_view(text).substr(i, n));
      i += n;
    }
    // Compares the rejected case too: both sides must refuse the same texts, even when a broken
    // character lies across two pieces.
    ASSERT_EQ(reader.finish(), lrn_whole_text_keys(text)) << "seed " << seed << " round " << round;
  }
}

}  // namespace
