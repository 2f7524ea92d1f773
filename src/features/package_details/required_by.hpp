#pragma once
// The installed packages that need one package, as
// "apt-cache rdepends --installed --no-recommends --no-suggests -- <name>"
// prints them. apt works out the dependency state of every package before
// it answers, whatever it is asked: most of a second of CPU for each name.
// One run over every installed package costs the same as a run over one, so
// that listing is kept (<data>/cache/apt-rdepends.txt) and each installed
// package's part of it answers while apt's state stays the same.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/host.hpp"

namespace package_details {

// The part of a listing of several packages that the same run over `name`
// alone prints: the header line that is exactly `name`, "Reverse Depends:"
// and the indented entries up to the next line that is not indented.
// nullopt when no part, or more than one, is headed `name`.
std::optional<std::string> rdepends_section(std::string_view listing, std::string_view name);

struct RdependsSource {
  std::filesystem::path file;  // the kept listing; empty: nothing is kept
  // What the listing depends on; a listing kept under another state is not used.
  std::function<std::string()> state;
  std::function<std::unordered_set<std::string>()> installed;  // installed package names
  // apt-cache rdepends over the names; nullopt when it failed.
  std::function<std::optional<std::string>(const std::vector<std::string>& names)> run;
};

// apt-cache rdepends' output for `name`: the kept listing's part for it when
// the listing is current; else, for an installed package, a run over every
// installed one, kept; else a run over `name` alone ("" when it fails).
std::string installed_rdepends(std::string_view name, const RdependsSource& source);

// The names of the packages dpkg's status text lists with their files on
// the system (neither "not-installed" nor only "config-files" left): the
// ones apt counts as installed.
std::unordered_set<std::string> present_package_names(std::string_view status);

// apt's state on the host as far as the listing goes: its root and
// apt-cache, the package database and lists, the sources, pins and options,
// and dpkg's architectures.
std::string rdepends_state(const core::Host& host);

// The host's: the listing in the data folder, the names from dpkg's
// database, its apt-cache with `apt_options` before its arguments.
std::string installed_rdepends(const core::Host& host, std::string_view name,
                               const std::vector<std::string>& apt_options);

}  // namespace package_details
