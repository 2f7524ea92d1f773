/*
 * Turns kernel counters and sensor readings into metrics samples. FigureReader gathers the plain
 * figures and CounterReader the running totals; State::advance compares those totals with the
 * previous ones, fills a Sample, and files a compact point both in the live history and in the
 * batch for the next aggregate. Monitor ties them together: sample reads the figures under one
 * mutex, then the counters and the state under another, and passes a finished aggregate to the
 * sink. Its other methods copy data out under the state's mutex, so callers hold no reference into
 * it.
 */
#include "modules/metrics/state.hpp"

#include <algorithm>
#include <map>

#include "core/util/numbers.hpp"
#include "core/util/time.hpp"
#include "modules/metrics/supplies.hpp"

namespace metrics {
namespace fs = std::filesystem;
using core::util::round_to;
using core::util::saturating_sub;

namespace {

// Virtual and container interfaces: shown, but not counted in the totals.
bool counts_towards_totals(std::string_view name) {
  // The dash matters: "br-4f2a" is left out, while a bridge named "br0" still counts.
  return !name.starts_with("veth") && !name.starts_with("br-") && !name.starts_with("docker");
}

bool loopback(std::string_view name) { return name == "lo" || name.starts_with("Loopback"); }

}  // namespace

Figures FigureReader::read(const core::Host& host) {
  Figures f;
  // text_ is reused by the reads below, so each text must be parsed before the next read replaces
  // it.
  files_.read("proc/meminfo", text_, true);
  f.mem = mem_figures(text_);
  f.mem_cached = meminfo_bytes(text_, "Cached:");
  f.mem_buffers = meminfo_bytes(text_, "Buffers:");
  files_.read("proc/vmstat", text_);
  f.pswpin = vmstat_value(text_, "pswpin");
  f.pswpout = vmstat_value(text_, "pswpout");
  files_.read("proc/loadavg", text_, true);
  f.load = parse_loadavg(text_);
  f.psi_cpu = psi_avg10("cpu", files_);
  f.psi_mem = psi_avg10("memory", files_);
  f.psi_io = psi_avg10("io", files_);
  f.temps = temperatures(files_);
  f.gpu = gpu_stats(host, files_);
  auto supplies = metrics::read_supplies(files_);
  if (!supplies.batteries.empty()) {
    const auto& b = supplies.batteries.front();
    f.battery = {true, b.percent, b.status, b.power_w};
  }
  f.on_ac = metrics::on_ac(supplies);
  f.throttle_count = package_throttle_count(files_);
  files_.end_round();
  return f;
}

Counters CounterReader::read(const core::Host& host) {
  Counters c;
  files_.read("proc/stat", text_, true);
  c.stat = parse_stat(text_);
  c.freq_mhz = core_frequencies_mhz(c.stat.cores, files_);
  files_.read("proc/net/dev", text_);
  c.net = parse_net_dev(text_);
  files_.read("proc/diskstats", text_);
  auto all = parse_diskstats(text_);
  // The sizes are compared first because this form of std::equal takes the second range's length
  // on trust and would run past the end of a shorter disks_.
  const bool same = all.size() == disks_.size() &&
                    std::equal(all.begin(), all.end(), disks_.begin(),
                               [](const DiskCounter& d, const auto& known) { return d.name == known.first; });
  if (!same) {
    disks_.clear();
    for (const auto& d : all) disks_.emplace_back(d.name, counted_disk(d.name, host));
  }
  // Here disks_ matches all index by index, whether it was kept or rebuilt, so the flag can be
  // looked up by position.
  for (size_t i = 0; i < all.size(); ++i)
    if (disks_[i].second) c.disks.push_back(std::move(all[i]));
  files_.end_round();
  return c;
}

State::Step State::advance(Figures f, const Counters& c, int64_t wall_ms, int64_t mono_ms) {
  // A clock that did not move on (or an injected one that went back) gives
  // no rates rather than infinite or negative ones.
  const double elapsed = prev_mono_ && mono_ms > *prev_mono_ ? static_cast<double>(mono_ms - *prev_mono_) / 1000.0 : 0;
  Sample s;
  s.ts = wall_ms;

  // A process's first sample has no earlier reading: its shares run from boot.
  s.cpu = round_to(busy_percent(prev_stat_.all, c.stat.all), 1);
  // Holds pointers into prev_stat_, which must therefore stay untouched until the loop over the
  // new cores is done.
  std::unordered_map<std::string_view, const CpuTimes*> prev_core;
  for (const auto& [name, t] : prev_stat_.cores) prev_core.emplace(name, &t);
  s.per_core.reserve(c.stat.cores.size());
  for (const auto& [name, t] : c.stat.cores) {
    auto it = prev_core.find(name);
    // A core absent from the previous sample is compared with zero times, so its share runs from
    // boot too.
    s.per_core.push_back(round_to(busy_percent(it == prev_core.end() ? CpuTimes{} : *it->second, t), 1));
  }
  s.freq_mhz = c.freq_mhz;
  s.load = f.load;
  s.mem_total = f.mem.total;
  s.mem_available = f.mem.available;
  s.mem_used = saturating_sub(f.mem.total, f.mem.available);
  s.mem_cached = f.mem_cached;
  s.mem_buffers = f.mem_buffers;
  s.swap_total = f.mem.swap_total;
  s.swap_used = f.mem.swap_used;
  s.pswpin = f.pswpin;
  s.pswpout = f.pswpout;
  s.psi_cpu = f.psi_cpu;
  s.psi_mem = f.psi_mem;
  s.psi_io = f.psi_io;

  const bool net_rates = elapsed > 0 && !prev_net_.empty();
  for (const auto& n : c.net) {
    if (loopback(n.name)) continue;
    IfaceRate r{n.name, 0, 0, n.rx, n.tx};
    if (auto it = prev_net_.find(n.name); net_rates && it != prev_net_.end()) {
      // A counter going from 1,000,000 to 3,000,000 over 2 s gives 1,000,000 per second; one that
      // went back gives 0.
      r.rx_bps = static_cast<double>(saturating_sub(n.rx, it->second.first)) / elapsed;
      r.tx_bps = static_cast<double>(saturating_sub(n.tx, it->second.second)) / elapsed;
    }
    if (counts_towards_totals(n.name)) {
      s.net_rx_bps += r.rx_bps;
      s.net_tx_bps += r.tx_bps;
    }
    s.ifaces.push_back(std::move(r));
  }

  const bool disk_rates = elapsed > 0 && !prev_disk_.empty();
  for (const auto& d : c.disks) {
    DiskRate r{d.name, 0, 0, 0};
    if (auto it = prev_disk_.find(d.name); disk_rates && it != prev_disk_.end()) {
      const DiskCounter& p = it->second;
      // The kernel counts these sectors in units of 512 bytes whatever the device uses: 2,048 of
      // them over 2 s make 524,288 bytes per second.
      r.read_bps = static_cast<double>(saturating_sub(d.sectors_read, p.sectors_read)) * 512 / elapsed;
      r.write_bps = static_cast<double>(saturating_sub(d.sectors_written, p.sectors_written)) * 512 / elapsed;
      // The busy time saturates like the sectors: a counter that went back
      // is idle, never negative and never a false 100.
      double busy = static_cast<double>(saturating_sub(d.io_ms, p.io_ms)) / (elapsed * 10);
      // 500 ms busy over 2 s is 500 / 20 = 25 percent; the cap covers a busy time larger than the
      // measured interval.
      r.util = round_to(std::min(busy, 100.0), 1);
    }
    s.disk_read_bps += r.read_bps;
    s.disk_write_bps += r.write_bps;
    s.disks.push_back(std::move(r));
  }

  // Must follow the rate loops, which need the old values. Clearing first forgets a device that
  // vanished, so it starts again without a rate if it returns.
  prev_net_.clear();
  for (const auto& n : c.net) prev_net_[n.name] = {n.rx, n.tx};
  prev_disk_.clear();
  for (const auto& d : c.disks) prev_disk_[d.name] = d;
  prev_stat_ = c.stat;
  prev_mono_ = mono_ms;

  s.temps = std::move(f.temps);
  s.cpu_temp = cpu_temperature(s.temps);
  s.gpu = std::move(f.gpu);
  s.throttle_count = f.throttle_count;
  s.battery = std::move(f.battery);
  s.on_ac = f.on_ac;

  last_ = s;
  Point p = compact_point(s);
  pending_.push_back(row_of(p));
  live_.push_back(std::move(p));
  while (live_.size() > kLiveMax) live_.pop_front();

  Step step{std::move(s), std::nullopt};
  // The number of points needed follows the latest interval; clearing the batch keeps a point from
  // entering two aggregates.
  if (pending_.size() >= handoff_count(elapsed)) {
    step.minute = aggregate_points(pending_);
    pending_.clear();
  }
  return step;
}

Monitor::Monitor() = default;
Monitor::~Monitor() = default;

Sample Monitor::sample(const core::Host& host, const MinuteSink& sink) {
  Figures figures;
  {
    std::lock_guard turn(figures_mutex_);
    if (!figures_ || figures_->root() != host.root) figures_ = std::make_unique<FigureReader>(host);
    figures = figures_->read(host);
  }
  std::unique_lock lock(mutex_);
  if (!counters_ || counters_->root() != host.root) counters_ = std::make_unique<CounterReader>(host);
  Counters counters = counters_->read(host);
  int64_t wall = host.wall_ms();
  // Read under the lock so that times reach advance in lock order: a sample that read its clock
  // and then waited could arrive with an older time and get no rates.
  int64_t mono = host.mono_ms();
  State::Step step = state_.advance(std::move(figures), counters, wall, mono);
  if (step.minute && sink) {
    std::lock_guard order(sink_mutex_);
    lock.unlock();
    // Runs on the sampling thread, so the caller gets its sample only after the sink returns.
    sink(*step.minute);
  }
  return std::move(step.sample);
}

std::optional<Sample> Monitor::last() {
  std::lock_guard lock(mutex_);
  return state_.last();
}

std::vector<DiskRate> Monitor::last_disks() {
  std::lock_guard lock(mutex_);
  return state_.last() ? state_.last()->disks : std::vector<DiskRate>{};
}

std::vector<Point> Monitor::live_since(int64_t ts) {
  std::lock_guard lock(mutex_);
  std::vector<Point> out;
  // Tests each point instead of searching for a start: points are kept in sampling order, which a
  // step of the wall clock can make differ from ts order.
  for (const Point& p : state_.live())
    if (p.ts >= ts) out.push_back(p);
  return out;
}

std::vector<Point> Monitor::newest(size_t n) {
  std::lock_guard lock(mutex_);
  const auto& live = state_.live();
  std::vector<Point> out;
  for (auto it = live.rbegin(); it != live.rend() && out.size() < n; ++it) out.push_back(*it);
  return out;
}

Monitor& monitor(const core::Host& host) {
  return *host.keep<Monitor>([] { return std::make_shared<Monitor>(); });
}

Monitor& monitor() { return monitor(core::host()); }

}  // namespace metrics
