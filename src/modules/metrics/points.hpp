#pragma once
// The compact forms of samples: a point per sample (the live history), and
// the average of a run of points (the minute history, thinned buckets, the
// snapshot of a performance mark).
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_fwd.hpp"

namespace metrics {

struct Sample;

// The averaged figures of a point, in the order of the stored record.
enum Fig : uint8_t { kCpu, kMem, kSwap, kRx, kTx, kRd, kWr, kTemp, kLoad1, kPsiMem, kPsiIo, kBat, kBatW, kFreq, kGpu };
inline constexpr size_t kFigCount = 15;
inline constexpr std::array<std::string_view, kFigCount> kFigNames = {
    "cpu", "mem", "swap", "rx", "tx", "rd", "wr", "temp", "load1", "psi_mem", "psi_io", "bat", "bat_w", "freq", "gpu"};

// A figure that is not there (absent, null or not a number).
inline constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
inline bool has(double v) { return !std::isnan(v); }

// One sample in compact form: all 18 keys of its JSON form, nulls included.
struct Point {
  int64_t ts = 0;
  double cpu = 0;
  uint64_t mem = 0;
  uint64_t mem_total = 0;
  uint64_t swap = 0;
  double rx = 0, tx = 0, rd = 0, wr = 0;
  std::optional<double> temp;
  double load1 = 0;
  std::optional<double> psi_mem, psi_io, bat, bat_w;
  uint64_t freq = 0;  // mean MHz, integer division
  std::optional<double> gpu;
  // Per-CPU use in tenths of a percent: the sample rounds to one decimal,
  // so nothing is lost and a full live history stays small.
  std::vector<uint16_t> per_core_tenths;
};

Point compact_point(const Sample& s);
core::json to_json(const Point& p);

// A JSON value kept as its text: a stored "mem_total" that is not a number.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};
// "mem_total" as it stands in a point or a stored line.
using Copied = std::variant<std::monostate, int64_t, uint64_t, double, RawJson>;

// What averaging needs of one point or stored line.
struct Row {
  std::optional<int64_t> ts;
  Copied mem_total;
  std::array<double, kFigCount> fig;  // kNone where not a number
};
Row row_of(const Point& p);

struct Aggregate {
  std::optional<int64_t> ts;  // of the last row
  Copied mem_total;           // of the last row
  std::array<double, kFigCount> mean;  // two decimals; kNone when nothing to average
  double cpu_max = kNone;
  double temp_max = kNone;
};
// Rows in the order given: "ts" and "mem_total" come from the last one.
Aggregate aggregate_points(std::span<const Row> rows);
// The 19 keys, in the written form of the minute history.
core::json to_json(const Aggregate& a);

// The minute hand-off happens once `pending` holds this many points.
uint64_t handoff_count(double elapsed_secs);

}  // namespace metrics
