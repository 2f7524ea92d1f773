#pragma once
// How the alert code writes an instant; the instant itself comes from the
// host's clock.
#include <cstdint>
#include <string>

namespace notifications {

// Local time of an instant (ms since 1970): "HH:MM", and RFC 3339 with whole
// seconds.
std::string local_hhmm(int64_t ms);
std::string iso_at(int64_t ms);

}  // namespace notifications
