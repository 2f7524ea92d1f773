/*
 * Turns host-clock milliseconds into text, by way of whole seconds so that both formats name the
 * same second.
 */
#include "modules/notifications/clock.hpp"

#include <ctime>

#include "core/util/time.hpp"

namespace notifications {
namespace {
// -1 ms gives -1 s, where plain division would give 0.
std::time_t seconds_of(int64_t ms) {
  // Whole seconds, rounded down also before 1970.
  return static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
}
}  // namespace

std::string local_hhmm(int64_t ms) {
  std::time_t t = seconds_of(ms);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "00:00";
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

std::string iso_at(int64_t ms) { return core::util::iso_from_epoch(seconds_of(ms)); }

}  // namespace notifications
