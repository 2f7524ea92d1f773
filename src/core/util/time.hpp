#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <system_error>

namespace core::util {

// Local time, RFC 3339, whole seconds, numeric offset ("+00:00", never "Z").
std::string now_iso();
// The same for a given instant (seconds since the epoch).
std::string iso_from_epoch(std::time_t t);
// The same for a clock reading, with its sub-second digits when they are not
// zero, in groups of three (".250", ".000250", ".000000250").
std::string iso_from_time(std::chrono::system_clock::time_point t);
// Local time in a strftime format (a short one: at most 31 characters out);
// empty when the time does not convert.
std::string local_format(std::time_t t, const char* format);
// Local time for file names: "%Y%m%d-%H%M%S"; empty when the time does not convert.
std::string file_stamp(std::time_t t);
// Wall clock: milliseconds since the Unix epoch, truncated. For names and
// records; it can jump.
int64_t now_ms_system();
// Monotonic clock: milliseconds since an unspecified start. For intervals.
int64_t now_ms_steady();
// Seconds since the epoch of an RFC 3339 date-time; nothing when it does not read.
std::optional<std::time_t> parse_rfc3339(std::string_view text);
// Whole seconds since the epoch of a file time; 0 when before 1970 or failed.
uint64_t epoch_secs(const std::filesystem::file_time_type& t, const std::error_code& ec = {});

}  // namespace core::util
