#include "core/util/time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace core::util {

std::string iso_from_epoch(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600,
                     (off % 3600) / 60);
}

std::string now_iso() { return iso_from_epoch(std::time(nullptr)); }

int64_t now_ms_system() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t now_ms_steady() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t epoch_secs(const std::filesystem::file_time_type& t, const std::error_code& ec) {
  if (ec) return 0;
  using namespace std::chrono;
  // GCC 12 lacks clock_cast; libstdc++'s file clock converts through to_sys.
  auto sys = std::chrono::file_clock::to_sys(t);
  if (sys.time_since_epoch() < system_clock::duration::zero()) return 0;
  return static_cast<uint64_t>(duration_cast<seconds>(sys.time_since_epoch()).count());
}

}  // namespace core::util
