#pragma once
// The process's metrics state behind its one lock: the previous counters,
// the last sample, the live history and the points since the last minute
// hand-off. `sample` reads the slow sources (sensors, GPU, battery) before
// taking the lock and only the counters under it, so a reader never waits on
// a slow tool.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/host.hpp"
#include "modules/metrics/kept_files.hpp"
#include "modules/metrics/points.hpp"
#include "modules/metrics/procfs.hpp"
#include "modules/metrics/sample.hpp"

namespace metrics {

inline constexpr size_t kLiveMax = 3600;

// What a sample reads before the lock: figures that are not counters.
struct Figures {
  std::array<double, 3> load{0, 0, 0};
  MemFigures mem;
  uint64_t mem_cached = 0, mem_buffers = 0, pswpin = 0, pswpout = 0;
  std::optional<double> psi_cpu, psi_mem, psi_io;
  std::vector<TempReading> temps;
  std::vector<GpuReading> gpu;
  BatteryReading battery;
  std::optional<bool> on_ac;
  std::optional<uint64_t> throttle_count;
};

// What a sample reads under the lock: the counters its rates are made from,
// and the CPU frequencies of the CPUs /proc/stat lists.
struct Counters {
  CpuStat stat;
  std::vector<uint64_t> freq_mhz;
  std::vector<NetCounter> net;     // every interface, loopback included
  std::vector<DiskCounter> disks;  // counted disks only
};

// The readers of one process's samples over one host's root, kept from
// sample to sample: their files stay open (KeptFiles) and what does not
// change between samples is looked up once. `read` takes the host whose root
// they were made for (its tools run there).
class FigureReader {
 public:
  explicit FigureReader(const core::Host& host) : files_(host) {}
  const std::filesystem::path& root() const { return files_.root(); }
  Figures read(const core::Host& host);

 private:
  KeptFiles files_;
  std::string text_;
};

class CounterReader {
 public:
  explicit CounterReader(const core::Host& host) : files_(host) {}
  const std::filesystem::path& root() const { return files_.root(); }
  Counters read(const core::Host& host);

 private:
  KeptFiles files_;
  std::string text_;
  // Each name of the last /proc/diskstats and whether it is a counted disk:
  // the kernel lists a device there exactly while it is registered, so while
  // the names stay the same, so does the answer.
  std::vector<std::pair<std::string, bool>> disks_;
};

// The bookkeeping of one process; no lock of its own (see Monitor).
class State {
 public:
  struct Step {
    Sample sample;
    std::optional<Aggregate> minute;  // the record of a minute hand-off
  };
  // wall_ms is the sample's "ts"; rates and the hand-off use mono_ms, so a
  // step of the wall clock changes neither.
  Step advance(Figures figures, const Counters& counters, int64_t wall_ms, int64_t mono_ms);

  const std::optional<Sample>& last() const { return last_; }
  const std::deque<Point>& live() const { return live_; }
  size_t pending() const { return pending_.size(); }

 private:
  CpuStat prev_stat_;
  std::unordered_map<std::string, std::pair<uint64_t, uint64_t>> prev_net_;
  std::unordered_map<std::string, DiskCounter> prev_disk_;
  std::optional<int64_t> prev_mono_;
  std::deque<Point> live_;
  std::vector<Row> pending_;
  std::optional<Sample> last_;
};

// What becomes of a minute record; runs after the metrics lock is released.
using MinuteSink = std::function<void(const Aggregate&)>;

// MetricsState with its lock.
class Monitor {
 public:
  Monitor();
  ~Monitor();
  // Reads the host's files; its clocks stamp the sample and time the rates.
  Sample sample(const core::Host& host, const MinuteSink& sink);
  std::optional<Sample> last();
  std::vector<DiskRate> last_disks();
  std::vector<Point> live_since(int64_t ts);
  // Up to n newest live points, newest first.
  std::vector<Point> newest(size_t n);

 private:
  std::mutex mutex_;
  // Taken before the metrics lock is let go, so minute records are written
  // in the order they were made.
  std::mutex sink_mutex_;
  State state_;
  // The figures are read outside mutex_, so readers of the state never wait
  // on a slow tool; two samples at once take turns here.
  std::mutex figures_mutex_;
  std::unique_ptr<FigureReader> figures_;  // under figures_mutex_
  std::unique_ptr<CounterReader> counters_;  // under mutex_
};

// The Monitor of the machine `host` stands for, one for each root folder,
// created on first use and never freed: samples of one machine are never
// another's live history, whatever the process asked before.
Monitor& monitor(const core::Host& host);
// This machine's.
Monitor& monitor();

}  // namespace metrics
