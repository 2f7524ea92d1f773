#pragma once
// Which Debian packages are installed, as dpkg reports them, which of them
// APT marks as installed by hand, and who maintains them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/host.hpp"

namespace software {

// dpkg's status abbreviation (desired state, then package state) of a package
// that is installed: "ii", or "hi" for one on hold. Every reader of dpkg's
// status lines asks this one test, so a held package never reads as missing.
bool is_installed_status(std::string_view abbrev);

// The package names of a "${db:Status-Abbrev} ${Package}" listing whose
// status counts as installed.
std::unordered_set<std::string> installed_names_from(std::string_view listing);

// From dpkg-query (30 s); empty when it cannot be run.
std::unordered_set<std::string> installed_package_names(const core::Host& host);

// The lines of "apt-mark showmanual" (30 s) exactly as printed, so a package
// of a foreign architecture stays "name:arch"; empty when apt-mark cannot be
// run.
std::unordered_set<std::string> manual_packages(const core::Host& host);

// What "dpkg-query -L -- name" prints, read from dpkg's database folder
// (`admin`, /var/lib/dpkg) without running it: the package's file list.
// nullopt whenever the tool might print anything else or fail, so its
// caller runs it: a name with an architecture, no entry or several entries
// of that name in the status file, a package not installed, pending journal
// entries, an empty or unusual list, or a listed path that a diversion names
// (the tool adds a line for those), or DPKG_ADMINDIR in the host's
// environment (the tool reads another folder).
std::optional<std::string> dpkg_file_list(const core::Host& host, std::string_view name,
                                          const std::filesystem::path& admin);

// The name of a Debian Maintainer value: the text before the first "<",
// trimmed, then without double quotes at either end ("\"Jo Doe\" <j@x>" gives
// Jo Doe).
std::string maintainer_name(std::string_view value);

// dpkg's Installed-Size (KiB) in bytes; 0 for anything but a plain number or
// a size past 64 bits.
uint64_t kib_bytes(std::string_view kib);

}  // namespace software
