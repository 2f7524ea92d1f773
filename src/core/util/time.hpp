#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

namespace core::util {

// Local time, RFC 3339, whole seconds, numeric offset ("+00:00", never "Z").
std::string now_iso();
// The same for a given instant (seconds since the epoch).
std::string iso_from_epoch(std::time_t t);
// Wall clock: milliseconds since the Unix epoch, truncated. For names and
// records; it can jump.
int64_t now_ms_system();
// Monotonic clock: milliseconds since an unspecified start. For intervals.
int64_t now_ms_steady();
// Whole seconds since the epoch of a file time; 0 when before 1970 or failed.
uint64_t epoch_secs(const std::filesystem::file_time_type& t, const std::error_code& ec = {});

}  // namespace core::util
