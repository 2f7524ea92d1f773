#pragma once
// What the tool-chains' own updaters say is out of date: rustup, npm's
// global packages, pipx and the snap store. Only reports.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace devtools {

// The standard outputs of the three checks (none: the tool is missing or its
// run failed) and the snap reply's data, as the "checks" rows.
struct UpdateOutputs {
  std::optional<std::string_view> rustup, npm, pipx;
};
core::json update_checks(const UpdateOutputs& out, const core::json& snap_data);

// "devtools.updates": {"checks", "note"}. `root` as for find_tool. Never fails;
// "unsupported" with the local-only reason and nothing run under local-only.
// The checks run side by side; as each ends the window hears kProgressEvent
// with {"done", "total"} and, when it found something, its row as "check".
inline constexpr const char* kProgressEvent = "devtools_updates_progress";
core::Envelope updates(const core::Host& host);

}  // namespace devtools
