/*
 * Reduces a full Sample to a Point, a Point to a Row of plain doubles, and a run of Rows to one
 * Aggregate, with JSON forms for the Point and the Aggregate. A figure that is absent travels
 * through Row and Aggregate as NaN (kNone) and turns into null only on output. Figures are found
 * by their position in the Fig enum, not by name, until the Aggregate is written.
 */
#include "modules/metrics/points.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/numbers.hpp"
#include "modules/metrics/sample.hpp"

namespace metrics {
using core::json;

namespace {

json real(double v) { return std::isfinite(v) ? json(v) : json(); }
json real(const std::optional<double>& v) { return v ? real(*v) : json(); }
double fig(const std::optional<double>& v) { return v && std::isfinite(*v) ? *v : kNone; }
double fig(double v) { return std::isfinite(v) ? v : kNone; }

// Kept raw text is parsed back into a value, so that it does not come out as a quoted string.
json copied(const Copied& c) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return json();
        else if constexpr (std::is_same_v<T, RawJson>) return core::json_io::parse_or_null(v.text);
        else if constexpr (std::is_same_v<T, double>) return real(v);
        else return json(v);
      },
      c);
}

}  // namespace

Point compact_point(const Sample& s) {
  Point p;
  p.ts = s.ts;
  p.cpu = s.cpu;
  p.mem = s.mem_used;
  p.mem_total = s.mem_total;
  p.swap = s.swap_used;
  p.rx = s.net_rx_bps;
  p.tx = s.net_tx_bps;
  p.rd = s.disk_read_bps;
  p.wr = s.disk_write_bps;
  p.temp = s.cpu_temp;
  p.load1 = s.load[0];
  p.psi_mem = s.psi_mem;
  p.psi_io = s.psi_io;
  if (s.battery.present) {
    p.bat = s.battery.percent;
    p.bat_w = s.battery.power_w;
  }
  uint64_t sum = 0;
  for (uint64_t f : s.freq_mhz) sum += f;
  // The divisor is at least 1, so an empty list gives 0 instead of dividing by zero. 2400 and 2501
  // give 2450.
  p.freq = sum / std::max<uint64_t>(s.freq_mhz.size(), 1);
  if (!s.gpu.empty()) p.gpu = s.gpu.front().util;
  p.per_core_tenths.reserve(s.per_core.size());
  // Clamped before the narrowing cast: 37.5 is held as 375, and a value above 100 percent as 1000.
  for (double c : s.per_core)
    p.per_core_tenths.push_back(static_cast<uint16_t>(std::clamp(std::lround(c * 10), 0L, 1000L)));
  return p;
}

json to_json(const Point& p) {
  json per_core = json::array();
  for (uint16_t t : p.per_core_tenths) per_core.push_back(t / 10.0);
  return json{{"ts", p.ts},           {"cpu", real(p.cpu)},         {"mem", p.mem},
              {"mem_total", p.mem_total}, {"swap", p.swap},         {"rx", real(p.rx)},
              {"tx", real(p.tx)},     {"rd", real(p.rd)},           {"wr", real(p.wr)},
              {"temp", real(p.temp)}, {"load1", real(p.load1)},     {"psi_mem", real(p.psi_mem)},
              {"psi_io", real(p.psi_io)}, {"bat", real(p.bat)},     {"bat_w", real(p.bat_w)},
              {"freq", p.freq},       {"gpu", real(p.gpu)},         {"per_core", std::move(per_core)}};
}

Row row_of(const Point& p) {
  Row r;
  r.ts = p.ts;
  r.mem_total = p.mem_total;
  // Filled by position: a figure added here must take the same place in Fig and kFigNames, or the
  // later ones land under wrong names.
  r.fig = {fig(p.cpu),  fig(static_cast<double>(p.mem)), fig(static_cast<double>(p.swap)),
           fig(p.rx),   fig(p.tx),
           fig(p.rd),   fig(p.wr),
           fig(p.temp), fig(p.load1),
           fig(p.psi_mem), fig(p.psi_io),
           fig(p.bat),  fig(p.bat_w),
           fig(static_cast<double>(p.freq)), fig(p.gpu)};
  return r;
}

Aggregate aggregate_points(std::span<const Row> rows) {
  Aggregate a;
  a.mean.fill(kNone);
  if (rows.empty()) return a;
  a.ts = rows.back().ts;
  a.mem_total = rows.back().mem_total;
  for (size_t k = 0; k < kFigCount; ++k) {
    double sum = 0, max = kNone;
    size_t n = 0;
    for (const Row& r : rows) {
      double v = r.fig[k];
      if (!has(v)) continue;
      sum += v;
      ++n;
      // No comparison with NaN is true, so the first value has to be let in by the has() test.
      if (!has(max) || v > max) max = v;
    }
    if (n > 0) {
      // Divides by the rows that have the figure, not by all rows: 10, absent and 20 average to
      // 15.
      double mean = core::util::round_to(sum / static_cast<double>(n), 2);
      // Finite values can still add up to infinity; such a mean counts as absent.
      a.mean[k] = std::isfinite(mean) ? mean : kNone;
    }
    if (k == kCpu) a.cpu_max = max;
    if (k == kTemp) a.temp_max = max;
  }
  return a;
}

json to_json(const Aggregate& a) {
  json j = json::object();
  for (size_t k = 0; k < kFigCount; ++k) j[std::string(kFigNames[k])] = real(a.mean[k]);
  j["ts"] = a.ts ? json(*a.ts) : json();
  j["mem_total"] = copied(a.mem_total);
  j["cpu_max"] = real(a.cpu_max);
  j["temp_max"] = real(a.temp_max);
  return j;
}

uint64_t handoff_count(double elapsed_secs) {
  // Points per minute at this spacing, cut to a whole number: 2 seconds give 30, 7 seconds give 8.
  // Spacings under one second count as one, which caps the result at 60; above 60 seconds it is 0.
  double n = 60.0 / std::max(elapsed_secs, 1.0);
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

}  // namespace metrics
