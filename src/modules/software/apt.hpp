#pragma once
// The installed Debian packages ("software.apt") and the readers of dpkg's
// listings that the package queries share: rows from dpkg-query lines, the
// names of removed packages, abnormal states and the failed-entry filters.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The listing "software.apt" reads: status, package, version, architecture,
// installed size (KiB), section, maintainer, summary, tab-separated.
inline constexpr std::string_view kAptListFormat =
    "-f=${db:Status-Abbrev}\t${Package}\t${Version}\t${Architecture}\t${Installed-Size}\t${Section}\t"
    "${Maintainer}\t${binary:Summary}\n";

// Package name → modification time (seconds since 1970) of its ".list" file
// in dpkg's info folder; "name:arch.list" counts for the plain name, the one
// listed last wins. Empty when the folder cannot be listed.
using InstallTimes = std::unordered_map<std::string, int64_t>;
InstallTimes install_times(const std::filesystem::path& info_dir);

// What every row of one listing is looked up in.
struct AptContext {
  InstallTimes installed;
  // As apt-mark prints them: "name", or "name:arch" for a foreign package.
  std::unordered_set<std::string> manual;
};

// One row from one listing line (without its line feed); nothing for a line
// of fewer than eight tab-separated fields. The status is not looked at.
std::optional<core::json> apt_row(const AptContext& ctx, std::string_view line);
// The rows of the installed (or held) packages of a whole listing, in order.
core::json apt_rows(const AptContext& ctx, std::string_view listing);

// "software.apt": dpkg-query, apt-mark and the host's info folder, read
// side by side. "unsupported" with the runner's message when dpkg-query
// cannot be run.
core::Envelope apt_installed(const core::Host& host);

// The package of a "${db:Status-Abbrev} ${Package}" line (its second word,
// architecture suffix kept); nothing when there is none.
std::optional<std::string> removed_package_name(std::string_view line);

// A status line whose package is neither installed (held or not), removed
// with its configuration kept, nor absent: half-installed, unpacked,
// trigger-pending and the like. A hold is not a fault.
bool is_abnormal_state(std::string_view line);

// The APT history entries whose "error" is present and not null, in order,
// at most `limit`; an array (empty when `entries` is not one).
core::json failed_history_entries(const core::json& entries, size_t limit);
// The snapd changes whose "status" is the text "Error", likewise.
core::json failed_snap_changes(const core::json& changes, size_t limit);

}  // namespace software
