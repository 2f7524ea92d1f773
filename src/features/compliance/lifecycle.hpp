#pragma once
// How long the running release keeps receiving security updates
// ("updates.lifecycle"), from the release table of distro-info-data.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace compliance {

// The release tables distro-info-data ships, one per distribution.
inline constexpr std::string_view kReleaseTable = "/usr/share/distro-info/ubuntu.csv";
inline constexpr std::string_view kDebianReleaseTable = "/usr/share/distro-info/debian.csv";

// The table's rows after the header, each split at every ",", untrimmed;
// rows with fewer than six fields are left out.
std::vector<std::vector<std::string_view>> release_rows(std::string_view text);
// A "%Y-%m-%d" date, white space around it allowed; nothing for anything else.
std::optional<std::chrono::sys_days> release_date(std::string_view field);
// The local calendar date at an instant (ms since 1970).
std::chrono::sys_days local_day(int64_t ms);

// The reply over the host's files (os-release and the running
// distribution's own table: Debian's where os-release's ID, or else the first
// of its ID_LIKE words naming Debian or Ubuntu, is "debian"; Ubuntu's
// otherwise) on the local date of the host's wall clock.
core::Envelope lifecycle(const core::Host& host);

}  // namespace compliance
