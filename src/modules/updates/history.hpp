#pragma once
// What has been updated ("updates.history": APT transactions, the failed
// ones, the end of the unattended-upgrades log, snapd's changes) and one
// package's changelogs ("updates.changelog").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/updates/upgradable.hpp"

namespace updates {

// The last `n` lines of a text, the last line first.
core::json last_lines_reversed(std::string_view text, size_t n);
// The last `n` lines of a file, the last first, read from its end; [] when
// it cannot be read.
core::json file_tail_reversed(const std::filesystem::path& path, size_t n);
// The first `n` lines of a text joined with "\n".
std::string first_lines(std::string_view text, size_t n);

// The data over software.history's data, the log's last lines and a limit
// on the transactions.
core::json history_of(const core::json& software_history, core::json unattended_log, uint64_t limit);
core::Envelope history(uint64_t limit);

// The data over the texts found and the pending records.
core::json changelog_of(const std::string& package, std::string local, std::optional<std::string> online,
                        const std::vector<UpgradablePackage>& records);
// The installed version's changelog under /usr/share/doc, first 120
// lines; the empty text when missing or unreadable.
std::string local_changelog(const std::string& package, const core::Host& host);
// "unsupported", "Invalid package" for a name the package validator refuses;
// then nothing runs.
core::Envelope changelog(const core::Host& host, const std::string& package);

}  // namespace updates
