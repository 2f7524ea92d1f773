#pragma once
// Which Debian packages are installed, as dpkg reports them.
#include <string>
#include <string_view>
#include <unordered_set>

namespace software {

// dpkg's status abbreviation (desired state, then package state) of a package
// that is installed: "ii", or "hi" for one on hold. Every reader of dpkg's
// status lines asks this one test, so a held package never reads as missing.
bool is_installed_status(std::string_view abbrev);

// The package names of a "${db:Status-Abbrev} ${Package}" listing whose
// status counts as installed.
std::unordered_set<std::string> installed_names_from(std::string_view listing);

// From dpkg-query (30 s); empty when it cannot be run.
std::unordered_set<std::string> installed_package_names();

}  // namespace software
