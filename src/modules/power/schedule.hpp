#pragma once
// The query "power.schedule": the shutdown or reboot that systemd has
// pending, read from the state file it keeps while one is scheduled.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace power {

struct Scheduled {
  std::optional<int64_t> usec;  // planned moment, µs since 1970 (UTC)
  std::optional<std::string> mode;
};

// The state file's text: the first "USEC=" line (a signed decimal, nothing
// when empty or malformed; later ones are not consulted) and the first
// "MODE=" line (its rest as written).
Scheduled parse_scheduled(std::string_view text);

// A moment in µs as local RFC 3339 time, the fraction only when not zero;
// nothing outside the years 0000-9999.
std::optional<std::string> local_time_of_usec(int64_t usec);

// {"scheduled": null} or {"scheduled": {"at", "mode"}}.
core::Envelope scheduled(const core::Host& host);

}  // namespace power
