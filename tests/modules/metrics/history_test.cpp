// The minute history: the streaming reader against a whole-value read of
// the same lines (fixed and randomised), thinning, the live ranges and who
// stores a minute record.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/recorder.hpp"
#include "core/json.hpp"
#include "core/store.hpp"
#include "modules/metrics/live.hpp"
#include "modules/metrics/minute_reader.hpp"
#include "modules/metrics/state.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using nlohmann::json;
using metrics::LineKind;
using metrics::MinuteLine;

namespace {

constexpr int64_t kNow = 1'750'000'000'000;

// What a read of whole JSON values makes of a line: not JSON, JSON without
// an integer "ts", or a point with its figures.
LineKind reference(std::string_view line, MinuteLine& out) {
  if (line.find('\0') != std::string_view::npos || line.starts_with("\xef\xbb\xbf")) return LineKind::invalid;
  auto v = core::json_io::parse(line);
  if (!v) return LineKind::invalid;
  const json& j = v.value();
  if (!j.is_object()) return LineKind::other;
  auto ts = j.find("ts");
  if (ts == j.end() || !ts->is_number_integer()) return LineKind::other;
  if (ts->is_number_unsigned() && ts->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return LineKind::other;
  out.ts = ts->get<int64_t>();
  for (size_t k = 0; k < metrics::kFigCount; ++k) {
    auto f = j.find(std::string(metrics::kFigNames[k]));
    out.fig[k] = f != j.end() && f->is_number() ? f->get<double>() : metrics::kNone;
  }
  return LineKind::point;
}

LineKind expect_same(std::string_view line) {
  MinuteLine a, b;
  LineKind ka = metrics::parse_minute_line(line, a);
  LineKind kb = reference(line, b);
  EXPECT_EQ(ka, kb) << json(std::string(line)).dump(-1, ' ', false, json::error_handler_t::replace);
  if (ka != LineKind::point || kb != LineKind::point) return ka;
  EXPECT_EQ(a.ts, b.ts);
  for (size_t k = 0; k < metrics::kFigCount; ++k) {
    if (std::isnan(a.fig[k]) || std::isnan(b.fig[k]))
      EXPECT_EQ(std::isnan(a.fig[k]), std::isnan(b.fig[k])) << metrics::kFigNames[k] << " of " << line;
    else
      EXPECT_EQ(a.fig[k], b.fig[k]) << metrics::kFigNames[k] << " of " << line;
  }
  return ka;
}

const std::string kGood =
    R"({"bat":null,"bat_w":null,"cpu":12.5,"cpu_max":30.0,"freq":2400.0,"gpu":null,"load1":0.42,"mem":8123456789.0,)"
    R"("mem_total":16000000000,"psi_io":0.1,"psi_mem":0.0,"rd":1024.5,"rx":300.25,"swap":0.0,"temp":45.5,)"
    R"("temp_max":47.0,"ts":1750000000000,"tx":120.0,"wr":2048.0})";

TEST(MetricsMinuteLine, MatchesAWholeValueRead) {
  const std::vector<std::string> lines = {
      kGood,
      "{\"ts\":7}\0garbage"s,
      "\0{\"ts\":7}"s,
      "{\"ts\":7,\"label\":\"a\0b\"}"s,
      R"({"ts":1,"cpu":1})",
      R"({"ts":1.0,"cpu":1})",
      R"({"ts":"1","cpu":1})",
      R"({"ts":-5})",
      R"({"ts":9223372036854775807})",
      R"({"ts":9223372036854775808})",
      R"({"ts":18446744073709551616})",
      R"({"ts":1,"ts":2})",
      R"({"ts":1,"x":{"a":1,"a":2}})",
      R"({"ts":1,"x":{"a":1,"b":[{"a":1},{"a":2}]}})",
      R"({"\u0074s":7,"cpu":2e2})",
      R"({"ts":7,"\u0074s":8})",
      R"({"ts":7,"cpu":1e400})",
      R"({"ts":7,"cpu":1e-400})",
      R"({"ts":7,"cpu":-0.0,"mem":-12})",
      R"({"ts":7,"cpu":01})",
      R"({"ts":7,"cpu":1.})",
      R"({"ts":7,"cpu":.5})",
      R"({"ts":7,"cpu":+1})",
      R"({"ts":7,"label":"\ud83d\ude00"})",
      R"({"ts":7,"label":"\ud83d"})",
      R"({"ts":7,"label":"\ude00"})",
      R"({"ts":7,"label":"\x"})",
      "{\"ts\":7,\"label\":\"tab\there\"}",
      "{\"ts\":7,\"label\":\"\xc3\xa9\xe4\xb8\xad\"}",
      "{\"ts\":7,\"label\":\"\xc0\xaf\"}",
      "{\"ts\":7,\"label\":\"\xed\xa0\x80\"}",
      "{\"ts\":7,\"label\":\"\xf4\x90\x80\x80\"}",
      "\xef\xbb\xbf{\"ts\":7}",
      "\xef\xbb{\"ts\":7}",
      "{\"ts\":7} x",
      " \t{\"ts\":7}\r ",
      "{\"ts\":7",
      "{\"ts\":7,}",
      "{\"ts\" 7}",
      "[1,2,3]",
      "42",
      "\"text\"",
      "null",
      "tru",
      "",
      "{}",
      "{\"cpu\":1}",
      "{\"ts\":7,\"mem_total\":\"16 GB\",\"cpu\":true}",
      // The deepest nesting taken, and one level more.
      R"({"ts":7,"x":)" + std::string(511, '[') + std::string(511, ']') + "}",
      R"({"ts":7,"x":)" + std::string(512, '[') + std::string(512, ']') + "}",
      std::string(512, '[') + std::string(512, ']'),
      std::string(513, '[') + std::string(513, ']'),
  };
  for (const auto& l : lines) expect_same(l);
}

// "mem_total" is copied into the history as the line holds it, whatever it is.
TEST(MetricsMinuteLine, MemTotalIsCopiedAsStored) {
  const std::vector<std::string> values = {
      // Numbers, as the parser types them.
      "16000000000", "-3", "18446744073709551615", "18446744073709551616", "7.5", "null",
      // Anything else.
      R"("16 GB")", R"("t\u00e9\n")", "true", R"({ "a" : [1, 2.5, {"b": null}] })", "[]", "{}"};
  for (const auto& v : values) {
    const std::string line = R"({"ts":7,"mem_total":)" + v + R"(,"cpu":1})";
    MinuteLine read;
    ASSERT_EQ(metrics::parse_minute_line(line, read), LineKind::point) << line;
    const metrics::Row row = metrics::row_of(read);
    json got = metrics::to_json(metrics::aggregate_points(std::span(&row, 1)))["mem_total"];
    EXPECT_EQ(got, json::parse(v)) << line;
  }
  MinuteLine read;
  ASSERT_EQ(metrics::parse_minute_line(R"({"ts":7})", read), LineKind::point);
  const metrics::Row row = metrics::row_of(read);
  EXPECT_EQ(metrics::to_json(metrics::aggregate_points(std::span(&row, 1)))["mem_total"], nullptr);
}

// A NUL byte made the JSON reader stop early, so the rest of the line went
// unseen; a byte-order mark is never written by us. Both mark a damaged line.
TEST(MetricsMinuteLine, LinesWithANulOrAByteOrderMarkAreSkipped) {
  const std::string damaged[] = {
      "{\"ts\":7}\0garbage"s,
      "{\"ts\":7,\"cpu\":1}\0"s,
      "\xef\xbb\xbf{\"ts\":7}",
      "\xef\xbb\xbf{\"ts\":7}\0{\"ts\":8}"s,
  };
  for (const auto& line : damaged) {
    MinuteLine out;
    EXPECT_EQ(metrics::parse_minute_line(line, out), LineKind::invalid)
        << json(line).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // The store's own reader skips them too, and keeps the good lines around them.
  zorq_test::TempDir dir;
  auto store = core::store::JsonlStore::make(dir.path, "minute", 2'000'000, 6);
  std::string text = "{\"ts\":1}\n";
  for (const auto& line : damaged) text += line + "\n";
  text += "{\"ts\":2}\n";
  zorq_test::write_file(store.path, text);
  std::vector<json> read = store.read_recent(10);
  ASSERT_EQ(read.size(), 2u);  // newest first
  EXPECT_EQ(read[0]["ts"], 2);
  EXPECT_EQ(read[1]["ts"], 1);
}

TEST(MetricsMinuteLine, RandomlyMutatedLinesMatchAWholeValueRead) {
  std::mt19937_64 rng(20240521);
  const std::string alphabet = "{}[]\":,.-+eE0123456789tsnulfa\\u \t\r\0\xc3\xa9\xff"s;
  const std::vector<std::string> seeds = {kGood, R"({"ts":1750000000000,"cpu":1})",
                                          R"({"ts":5,"x":[1,{"y":"z\n"}],"mem_total":{"a":null}})"};
  std::array<int, 3> kinds{};
  for (int round = 0; round < 20'000; ++round) {
    std::string line = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !line.empty(); ++e) {
      size_t at = rng() % line.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0: line[at] = c; break;
        case 1: line.insert(line.begin() + static_cast<long>(at), c); break;
        case 2: line.erase(at, 1 + rng() % 3); break;
        default: line.resize(at); break;
      }
    }
    ++kinds[static_cast<size_t>(expect_same(line))];
    if (HasFailure()) return;
  }
  // The mutations reach every outcome, not only broken lines.
  for (int k : kinds) EXPECT_GT(k, 100);
}

struct Log {
  zorq_test::TempDir dir;
  core::store::JsonlStore store = core::store::JsonlStore::make(dir.path, "minute", 2'000'000, 6);
  void write(const fs::path& p, const std::vector<std::string>& lines, bool final_newline = true) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (i + 1 < lines.size() || final_newline) text += '\n';
    }
    zorq_test::write_file(p, text);
  }
  // n minute lines ending a minute before kNow, oldest first.
  std::vector<std::string> minutes(size_t n, int64_t last = kNow) {
    std::vector<std::string> out;
    for (size_t i = n; i-- > 0;) out.push_back(fmt("{\"ts\":%lld,\"cpu\":%zu}", last - int64_t(i) * 60'000, i % 7));
    return out;
  }
  static std::string fmt(const char* f, long long a, size_t b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
  }
};

TEST(MetricsMinuteRead, NewestFirstAcrossFilesAndBlocks) {
  Log log;
  // Rotated file 2 is the oldest; a long line spans the reader's blocks.
  std::string long_line = "{\"ts\":" + std::to_string(kNow - 5) + ",\"pad\":\"" + std::string(600'000, 'x') + "\"}";
  log.write(log.store.rotated_path(2), {"{\"ts\":" + std::to_string(kNow - 9) + "}", "not json"});
  log.write(log.store.rotated_path(1), {long_line, "{\"ts\":" + std::to_string(kNow - 4) + "}"}, false);
  log.write(log.store.path, {"{\"ts\":" + std::to_string(kNow - 3) + "}", "", "[1]",
                             "{\"ts\":" + std::to_string(kNow - 1) + "}\r"});
  auto r = metrics::read_minute_lines(log.store, 50'000, 0, 2);
  std::vector<int64_t> ts;
  for (const auto& l : r.lines) ts.push_back(kNow - l.ts);
  EXPECT_EQ(ts, (std::vector<int64_t>{1, 3, 4, 5, 9}));
  ASSERT_EQ(r.texts.size(), 2u);
  EXPECT_EQ(r.texts[0], "{\"ts\":" + std::to_string(kNow - 1) + "}");

  // The limit counts JSON lines of every kind, newest first, as a read of
  // the newest values would.
  auto two = metrics::read_minute_lines(log.store, 2, 0, 0);
  ASSERT_EQ(two.lines.size(), 1u);  // "[1]" took the second place
  auto by_ref = log.store.read_recent(4);
  EXPECT_EQ(by_ref.size(), 4u);
  auto four = metrics::read_minute_lines(log.store, 4, 0, 0);
  EXPECT_EQ(four.lines.size(), 3u);
  // Points older than `since` are counted but not kept.
  EXPECT_EQ(metrics::read_minute_lines(log.store, 50'000, kNow - 4, 0).lines.size(), 3u);
}

TEST(MetricsHistory, ThinningOfTheMinuteLog) {
  struct Case {
    const char* range;
    size_t lines;
    std::string resolution;
    size_t points;
  };
  const std::vector<Case> cases = {
      {"24h", 1439, "1 min", 1439}, {"24h", 1440, "2 min", 720}, {"7d", 2159, "2 min", 1080},
      {"7d", 10080, "14 min", 720}, {"6h", 2000, "1 min", 361},
  };
  metrics::Monitor m;
  for (const auto& c : cases) {
    Log log;
    log.write(log.store.path, log.minutes(c.lines, kNow));
    json h = metrics::history_at(c.range, kNow, m, log.store);
    EXPECT_EQ(h["resolution"], c.resolution) << c.range << " " << c.lines;
    EXPECT_EQ(h["points"].size(), c.points) << c.range << " " << c.lines;
    EXPECT_EQ(h["complete"], true);
    EXPECT_EQ(h["note"], "");
    EXPECT_EQ(h["points"].back()["ts"], kNow);  // oldest first, the newest last
  }
  // A bucket: the last line's "ts", the mean of its lines, the largest mean as the maximum.
  Log log;
  std::vector<std::string> lines;
  for (int i = 0; i < 1440; ++i)
    lines.push_back("{\"ts\":" + std::to_string(kNow - (1439 - i) * 60'000) + ",\"cpu\":" + std::to_string(i % 2 ? 30 : 10) +
                    ",\"cpu_max\":99,\"mem_total\":" + (i == 1 ? std::string("\"16 GB\"") : std::string("8")) + "}");
  log.write(log.store.path, lines);
  json h = metrics::history_at("24h", kNow, m, log.store);
  json first = h["points"][0];
  EXPECT_EQ(first["cpu"], 20.0);
  EXPECT_EQ(first["cpu_max"], 30.0);
  EXPECT_EQ(first["mem_total"], "16 GB");  // copied from the bucket's last line as it stands
  EXPECT_EQ(first["ts"], kNow - 1438 * 60'000);
  EXPECT_EQ(h["points"][1]["mem_total"], 8);

  // Returned as stored when not thinned.
  Log few;
  few.write(few.store.path, {"{\"ts\":" + std::to_string(kNow - 1000) + ",\"cpu\":\"high\",\"extra\":[1]}"});
  h = metrics::history_at("6h", kNow, m, few.store);
  EXPECT_EQ(h["points"], json::parse("[{\"ts\":" + std::to_string(kNow - 1000) + ",\"cpu\":\"high\",\"extra\":[1]}]"));
}

TEST(MetricsHistory, EmptyLogAndLiveRanges) {
  metrics::Monitor m;
  Log log;
  json h = metrics::history_at("7d", kNow, m, log.store);
  EXPECT_EQ(h, json::parse(R"({"resolution":"1 min","points":[],"complete":false,
      "note":"No history recorded yet for this range. History is collected while Zerlap Orvan or its background agent is running."})"));

  for (const char* range : {"1h", "12h", "1H", "live", ""}) {
    json live = metrics::history_at(range, kNow, m, log.store);
    EXPECT_EQ(live, json::parse(R"({"resolution":"live","points":[]})")) << range;
  }
  EXPECT_EQ(metrics::range_of("5m").span_ms, 300'000);
  EXPECT_TRUE(metrics::range_of("15m").live);
  EXPECT_FALSE(metrics::range_of("30d").live);
}

TEST(MetricsHistory, LiveRangeTakesRecentPoints) {
  zorq_test::TempDir empty;
  metrics::Monitor m;
  int64_t wall = kNow - 400'000, mono = 0;
  core::Host machine{.root = empty.path, .wall_ms = [&] { return wall; }, .mono_ms = [&] { return mono; }};
  for (int i = 0; i < 5; ++i, wall += 100'000, mono += 100'000) m.sample(machine, nullptr);
  // Samples at now-400 s ... now: "5m" holds those at now-300 s and after.
  json h = metrics::history_at("5m", kNow, m, Log().store);
  ASSERT_EQ(h["points"].size(), 4u);
  EXPECT_EQ(h["points"][0]["ts"], kNow - 300'000);
  EXPECT_EQ(h["points"][0].size(), 18u);
  EXPECT_EQ(metrics::history_at("1h", kNow, m, Log().store)["points"].size(), 5u);
}

}  // namespace

// The query reads the minute log up to its host's time: a point an hour
// before that time is in the last six hours, whatever this machine's clock says.
TEST(MetricsHistory, RangeEndsAtTheHostsTime) {
  const auto store = metrics::minute_log();
  zorq_test::write_file(store.path, "{\"ts\":" + std::to_string(kNow - 3'600'000) + ",\"cpu\":12}\n");
  core::Host host;
  host.wall_ms = [] { return kNow; };
  json h = metrics::history(host, "6h");
  ASSERT_EQ(h["points"].size(), 1u) << h.dump();
  EXPECT_EQ(h["points"][0]["cpu"], 12);
  std::filesystem::remove(store.path);
}

// Each machine keeps its own live samples: one sampled is never the current
// figures of another, whatever the process asked before; two machines over
// one fixture tree, each with a store of its own, are two machines.
TEST(MetricsMonitor, EachMachineKeepsItsOwnSamples) {
  zorq_test::TempDir a, b;
  const core::Host ha{.root = a.path};
  const core::Host hb{.root = b.path};
  metrics::sample(ha);
  EXPECT_TRUE(metrics::monitor(ha).last());
  EXPECT_FALSE(metrics::monitor(hb).last()) << "b has never been sampled";
  EXPECT_EQ(&metrics::monitor(ha), &metrics::monitor(core::Host{.root = a.path})) << "a asked again";

  const core::Host own{.root = b.path, .kept = core::Host::new_store()};
  const core::Host other{.root = b.path, .kept = core::Host::new_store()};
  metrics::sample(own);
  EXPECT_TRUE(metrics::monitor(own).last());
  EXPECT_FALSE(metrics::monitor(other).last()) << "the other machine at b has never been sampled";
  EXPECT_FALSE(metrics::monitor(hb).last()) << "nor has the process's b";
  const core::Host copy = own;
  EXPECT_EQ(&metrics::monitor(copy), &metrics::monitor(own)) << "a copy is the same machine";
}
