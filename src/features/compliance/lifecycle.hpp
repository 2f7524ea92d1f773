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

inline constexpr std::string_view kReleaseTable = "/usr/share/distro-info/ubuntu.csv";

// The table's rows after the header, each split at every ",", untrimmed;
// rows with fewer than six fields are left out.
std::vector<std::vector<std::string_view>> release_rows(std::string_view text);
// A "%Y-%m-%d" date, white space around it allowed; nothing for anything else.
std::optional<std::chrono::sys_days> release_date(std::string_view field);
// The local calendar date at an instant (ms since 1970).
std::chrono::sys_days local_day(int64_t ms);

// The reply over the host's files (os-release and the table) on the local
// date of the host's wall clock.
core::Envelope lifecycle(const core::Host& host);

}  // namespace compliance
