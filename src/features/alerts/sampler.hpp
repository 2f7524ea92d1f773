#pragma once
// The thread "metrics": measures the machine once per monitoring interval in
// every background process, hands each sample to the alert checks and, in
// the window application, to the front end as the event "metrics". It ends
// promptly when shutdown is requested.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "features/alerts/checks.hpp"
#include "modules/metrics/sample.hpp"

namespace alerts {

using metrics::Sample;

// The preference held to 1..60 seconds.
uint64_t interval_secs(uint64_t monitor_interval_secs);

struct SamplerDeps {
  std::function<Sample()> sample;
  // The monitoring interval preference, read afresh every cycle.
  std::function<uint64_t()> interval_pref;
  // Waits that long; false once the sampler is to stop.
  std::function<bool(std::chrono::seconds)> wait;
  // What becomes of each sample (the event and the alert checks).
  std::function<void(const Sample&)> deliver;
};

// The loop: a first sample is taken and dropped (it fills the previous
// counters), then wait, sample, deliver until `wait` answers false.
void sampler_loop(const SamplerDeps& deps);

// A sampler thread with a stop that wakes it.
class SamplerThread {
 public:
  // Starts the thread "metrics"; `deps.wait` is replaced by this object's
  // own wait. False when the thread could not be started.
  bool start(SamplerDeps deps);
  // Asks the thread to end; returns at once.
  void stop();
  // Waits up to `budget` for the thread to have ended; true when it has (or
  // never started).
  bool wait_stopped(std::chrono::milliseconds budget);
  bool running();

 private:
  bool wait(std::chrono::seconds d);

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool running_ = false;
};

// The event "metrics" through the installed emitter (none in the agent or
// the query mode), then the alert checks with what `checks` keeps.
void deliver_sample(const core::Host& host, const Sample& s, Checks& checks);

// The process's sampler: the real sample, the preference, the installed
// event emitter (none in the agent or the query mode) and
// alerts::check_sample with the sampler's own Checks. Once per process.
// The host is the process's: the thread reads it for the process's life.
void start_sampler(const core::Host& host);
void stop_sampler();
bool wait_sampler_stopped(std::chrono::milliseconds budget);

}  // namespace alerts
