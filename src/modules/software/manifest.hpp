#pragma once
// The software manifest ("software.manifest"): what was installed by choice,
// to put back on a fresh machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/manifest.hpp"

namespace software {

// The seven members of a manifest, in their order.
enum class ManifestField : uint8_t { created, hostname, release, apt, snap, flatpak, ppas };
// Which member a key of a manifest object names, compared exactly (a key in
// raw bytes goes in as it is); nothing for any other key, which readers skip.
std::optional<ManifestField> manifest_field(std::string_view key);

// A repository row's "uris" when text, else its "line" when text.
std::optional<std::string> ppa_address(const core::json& row);
// A snapd snap object whose "type" is the text "app".
bool is_app_snap(const core::json& snap);
// The manifest entries of snapd's installed snaps (application snaps only).
std::vector<core::store::SnapEntry> manifest_snaps(const core::json& snaps);
// The PPA addresses of a "software.repos" data object, in its order.
std::vector<std::string> manifest_ppas(const core::json& repos);

core::store::Manifest build_manifest(const core::Host& host);
core::Envelope manifest(const core::Host& host);

}  // namespace software
