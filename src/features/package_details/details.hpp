#pragma once
// One package opened in the software page ("software.details"): the APT
// record, policy, reverse dependencies, files, mark and processes; a snap
// from snapd; a Flatpak application's info and permissions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace core {
struct Host;
}

namespace package_details {

// The first record of apt-cache show as field → value; continuation lines
// joined to the last field with line feeds, trimmed.
core::json show_fields(std::string_view output);
// The fields of the one record of apt-cache show (all versions) whose Version
// is `candidate`: what "show --no-all-versions" prints for the same name,
// without the dependency states apt works out for its candidate first.
// nullopt when no record or more than one has that version.
std::optional<core::json> candidate_fields(std::string_view all_versions, std::string_view candidate);

struct PolicyVersions {
  std::optional<std::string> installed, candidate;
};
PolicyVersions policy_versions(std::string_view output);
// The fields of the candidate's record from the name's records of every
// version and its policy. "show --no-all-versions" (`show_candidate`: slow,
// apt works out every package's dependency state first) is run only where
// they cannot tell: it shows nothing where the policy says the candidate is
// "(none)" (a virtual name), nor for a name apt does not know (no candidate
// line, no record).
core::json record_fields(std::string_view all_versions, const PolicyVersions& versions,
                         const std::function<std::string()>& show_candidate);
// "installed" present and not "(none)", and the candidate absent or another
// version that is not "(none)".
bool update_available(const PolicyVersions& v);
// The entries of apt-cache rdepends output: the first two lines skipped,
// each other trimmed and stripped of leading "|".
core::json rdepends_entries(std::string_view output);

// The records of package `name` in apt's automatic-install marks (the text
// of its extended_states file): the Architecture field ("" when missing) and
// whether it says "Auto-Installed: 1".
struct MarkRecord {
  std::string arch;
  bool automatic = false;
  bool operator==(const MarkRecord&) const = default;
};
std::vector<MarkRecord> mark_records(std::string_view extended_states, std::string_view name);
// What apt-mark showauto would answer for `name`, from the files it reads:
// the package it picks is the one apt-cache policy names in its first line
// ("name:" the native one, "name:arch:" another), listed when installed and
// its record carries the mark. `dpkg_arch` is dpkg's list of architectures,
// the native one first (nullopt: there is none, only the native one).
// nullopt when the files cannot tell.
std::optional<bool> auto_from_files(const std::vector<MarkRecord>& records, const std::optional<std::string>& dpkg_arch,
                                    std::string_view name, std::string_view policy_output);

core::Envelope details(const core::Host& host, std::string_view name, std::string_view source);

}  // namespace package_details
