#pragma once
// The software manifest: what a user chose to have installed, to put back on a
// fresh machine. Carried whole by the action "install_from_manifest".
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::store {

// One snap of a manifest.
struct SnapEntry {
  std::string name;
  std::optional<std::string> channel;  // absent: snapd tracks none
  bool classic = false;

  bool operator==(const SnapEntry&) const = default;
};

struct Manifest {
  std::string created;
  std::string hostname;
  std::string release;
  std::vector<std::string> apt;
  std::vector<SnapEntry> snap;
  std::vector<std::string> flatpak;
  std::vector<std::string> ppas;

  // Members in declared order; each snap as {"name","channel","classic"}.
  ordered_json to_ordered() const;
  // The same members in a JSON value, which sorts its keys.
  json to_value() const;
  // Compact JSON text, members in declared order.
  std::string serialize() const;

  bool operator==(const Manifest&) const = default;
};

// Reading from a parsed JSON value, object or array form, keys compared
// exactly; other keys are skipped. A failure is an "invalid_input" error whose
// message is the action reader's text.
AppResult<Manifest> read_manifest(const json& value);
AppResult<SnapEntry> read_snap_entry(const json& value);

}  // namespace core::store
