#pragma once
// The time the alert code reads: the system clock, or a test's own.
#include <cstdint>
#include <functional>
#include <string>

namespace notifications {

// Milliseconds since 1970 (UTC).
int64_t now_ms();
// Local time of an instant: "HH:MM", and RFC 3339 with whole seconds.
std::string local_hhmm(int64_t ms);
std::string iso_at(int64_t ms);

// Puts another clock in place for the process while it lives. Delivery
// threads read it too: let them finish before it ends.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<int64_t()> now);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::function<int64_t()>* mine_;
  std::function<int64_t()>* previous_;
};

}  // namespace notifications
