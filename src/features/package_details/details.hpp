#pragma once
// One package opened in the software page ("software.details"): the APT
// record, policy, reverse dependencies, files, mark and processes; a snap
// from snapd; a Flatpak application's info and permissions.
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace package_details {

// The first record of apt-cache show as field → value; continuation lines
// joined to the last field with line feeds, trimmed.
core::json show_fields(std::string_view output);

struct PolicyVersions {
  std::optional<std::string> installed, candidate;
};
PolicyVersions policy_versions(std::string_view output);
// "installed" present and not "(none)", and the candidate absent or another
// version that is not "(none)".
bool update_available(const PolicyVersions& v);
// The entries of apt-cache rdepends output: the first two lines skipped,
// each other trimmed and stripped of leading "|".
core::json rdepends_entries(std::string_view output);

core::Envelope details_at(std::string_view name, std::string_view source, const std::string& socket);
core::Envelope details(std::string_view name, std::string_view source);

}  // namespace package_details
