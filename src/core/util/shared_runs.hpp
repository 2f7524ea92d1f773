#pragma once
// One run of a costly question at a time within the process: a thread asking
// a question whose run is under way waits for that run and takes its result
// (or its exception) instead of starting the same work beside it.
#include <cstddef>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/process.hpp"

namespace core::util {

template <class V>
class SharedRuns {
 public:
  // compute()'s value for `key`, or the value of the run of `key` under way.
  // A run at idle priority is shared only with threads at idle priority.
  template <class F>
  V run(const std::string& asked, F&& compute) {
    const std::string key = core::process::priority_key(asked);
    std::promise<V> promise;
    {
      std::unique_lock lock(mutex_);
      if (auto it = under_way_.find(key); it != under_way_.end()) {
        auto shared = it->second;
        ++waiting_;
        lock.unlock();
        struct Done {
          SharedRuns& runs;
          ~Done() {
            std::lock_guard g(runs.mutex_);
            --runs.waiting_;
          }
        } done{*this};
        return shared.get();
      }
      under_way_.emplace(key, promise.get_future().share());
    }
    try {
      V value = std::forward<F>(compute)();
      finish(key);
      promise.set_value(value);
      return value;
    } catch (...) {
      finish(key);
      promise.set_exception(std::current_exception());
      throw;
    }
  }

  // Threads now waiting for another's run; a test starting two asks at once
  // waits for this to see the second one joined the first.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  void finish(const std::string& key) {
    std::lock_guard lock(mutex_);
    under_way_.erase(key);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_future<V>> under_way_;
  std::size_t waiting_ = 0;
};

}  // namespace core::util
