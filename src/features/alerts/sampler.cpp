/*
 * Samples the machine's metrics on a detached thread and passes the samples to the event emitter
 * and the alert checks. start_sampler wires the dependencies once and starts the process's
 * SamplerThread, whose loop waits, samples and delivers. One mutex guards both flags, and one
 * condition variable serves the sleeping loop as well as whoever waits for its end. Shutdown calls
 * stop_sampler first and then wait_sampler_stopped, because stopping does not wait.
 */
#include "features/alerts/sampler.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "core/ports.hpp"
#include "core/store/prefs.hpp"
#include "features/alerts/checks.hpp"
#include "modules/metrics/live.hpp"

namespace alerts {
using core::json;
using metrics::sample;

namespace {
constexpr std::string_view kLog = "zorq::metrics";
}  // namespace

// 0 becomes 1 and 300 becomes 60; a zero wait would make the loop spin.
uint64_t interval_secs(uint64_t pref) { return std::clamp<uint64_t>(pref, 1, 60); }

void sampler_loop(const SamplerDeps& deps) {
  // One cycle's failure is logged; the next cycle samples again.
  auto guarded = [](const auto& step) {
    try {
      step();
    } catch (const std::exception& e) {
      ZLOG_WARN(kLog, "metrics sample failed: {}", e.what());
    }
  };
  guarded([&] { deps.sample(); });
  for (;;) {
    // Stays 2 when reading the preference throws.
    uint64_t secs = 2;
    guarded([&] { secs = interval_secs(deps.interval_pref()); });
    if (!deps.wait(std::chrono::seconds(secs))) return;
    // Both calls share one guard, so a failed sample delivers nothing.
    guarded([&] { deps.deliver(deps.sample()); });
  }
}

bool SamplerThread::start(SamplerDeps deps) {
  {
    std::lock_guard lock(mutex_);
    // stop_ is not reset, so a stopped object cannot be started again.
    if (running_ || stop_) return false;
    // Set before the thread exists, so that a wait_stopped right after start does not take it for
    // ended.
    running_ = true;
  }
  deps.wait = [this](std::chrono::seconds d) { return wait(d); };
  try {
    std::thread([this, deps = std::move(deps)] {
      pthread_setname_np(pthread_self(), "metrics");
      sampler_loop(deps);
      ZLOG_INFO(kLog, "metrics sampler stopped");
      // Notified under the lock: once a waiter sees the end, this thread
      // touches the object no more, so its owner may let it go.
      std::lock_guard lock(mutex_);
      running_ = false;
      cv_.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    // The process goes on without the thread; "metrics.current" samples on demand.
    ZLOG_ERROR(kLog, "metrics thread could not be started: {}", e.what());
    std::lock_guard lock(mutex_);
    running_ = false;
    return false;
  }
  return true;
}

void SamplerThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool SamplerThread::wait_stopped(std::chrono::milliseconds budget) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, budget, [this] { return !running_; });
}

bool SamplerThread::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

bool SamplerThread::wait(std::chrono::seconds d) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value: a timeout without a stop gives true, a stop gives
  // false at once, even one requested before the wait began.
  return !cv_.wait_for(lock, d, [this] { return stop_; });
}

namespace {

SamplerThread& process_sampler() {
  // Not destroyed at exit, since the detached thread may still use its mutex then.
  static auto* t = new SamplerThread;
  return *t;
}

}  // namespace

void deliver_sample(const core::Host& host, const Sample& s, Checks& checks) {
  json j = to_json(s);
  if (const auto* emit = core::ports::event_emitter()) (*emit)("metrics", j);
  alerts::check_sample(checks, j, host);
}

void start_sampler(const core::Host& host) {
  static std::once_flag once;
  std::call_once(once, [&host] {
    SamplerDeps deps;
    deps.sample = [&host] { return sample(host); };
    deps.interval_pref = [] { return core::store::load_prefs().monitor_interval_secs; };
    // Kept for the process's life: the passes it starts may outlive statics.
    static auto* checks = new Checks;
    deps.deliver = [&host](const Sample& s) { deliver_sample(host, s, *checks); };
    process_sampler().start(std::move(deps));
  });
}

void stop_sampler() { process_sampler().stop(); }

bool wait_sampler_stopped(std::chrono::milliseconds budget) { return process_sampler().wait_stopped(budget); }

}  // namespace alerts
