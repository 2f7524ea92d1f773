#pragma once
// Software module: installed software and the software manifest.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace software {

// One snap of a manifest.
struct SnapEntry {
  std::string name;
  std::optional<std::string> channel;  // absent: snapd tracks none
  bool classic = false;

  // {"name","channel","classic"}; the JSON value sorts its keys, the compact
  // text keeps this order.
  core::json to_value() const;
  void serialize(std::string& out) const;

  bool operator==(const SnapEntry&) const = default;
};

// What a user chose to have installed, to put back on a fresh machine.
struct Manifest {
  std::string created;
  std::string hostname;
  std::string release;
  std::vector<std::string> apt;
  std::vector<SnapEntry> snap;
  std::vector<std::string> flatpak;
  std::vector<std::string> ppas;

  core::json to_value() const;
  // Compact JSON text, members in declared order, appended to `out`.
  void serialize(std::string& out) const;

  bool operator==(const Manifest&) const = default;
};

// The seven members, in declared order (also their array positions).
enum class ManifestField : std::uint8_t { Created, Hostname, Release, Apt, Snap, Flatpak, Ppas };

// Which member a key names: exact, case-sensitive; nothing for other keys.
std::optional<ManifestField> manifest_field(std::string_view key);
std::optional<ManifestField> manifest_field(std::span<const std::uint8_t> key);

// Reading from a parsed JSON value, object or array form. A failure is an
// "invalid_input" error whose message is the reader's exact text.
core::AppResult<Manifest> read_manifest(const core::json& value);
core::AppResult<SnapEntry> read_snap_entry(const core::json& value);

}  // namespace software
