#pragma once
// Screens as the compositor (GNOME Mutter's DisplayConfig over busctl) and the
// kernel (DRM connectors under /sys/class/drm) see them.
//
// Mutter's state is kept as busctl's JSON rendering and read by position:
// [serial, monitors, logical monitors, properties]. Every positional read is
// tolerant: a missing or mistyped member reads as null, a list read from null
// is empty.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// busctl's standard output to the state: nothing when it is not JSON; the
// "data" member, or null when there is none.
std::optional<core::json> parse_display_state(std::string_view busctl_output);
// Mutter's current state, read afresh: nothing outside a GNOME session (busctl
// missing, failing or exiting non-zero, or output that is not JSON).
std::optional<core::json> display_state(const core::Host& host);

// Records built from the state (lists, empty for a null state): members of
// the types Mutter's signature gives, optional properties null when absent or
// mistyped; a monitor, mode or logical monitor of another shape is left out.
core::json monitor_records(const core::json& state);
core::json logical_records(const core::json& state);
// state[3] → "layout-mode" → "data" when a number, else null.
core::json layout_mode(const core::json& state);

// EDID bytes 8 and 9 as three letters; nothing below 128 bytes.
std::optional<std::string> edid_manufacturer(std::string_view edid);
// Bytes 21 and 22 as "{w}×{h}" (centimetres); nothing below 128 bytes.
std::optional<std::string> edid_physical_size(std::string_view edid);
// One record per entry of /sys/class/drm whose name holds "-", in
// listing order.
core::json drm_connectors(const core::Host& host);

// The id of the connector's first current mode in a state, when it is a text.
std::optional<std::string> current_mode_id(const core::json& state, const std::string& connector);

// The query "peripherals.displays".
core::Envelope displays(const core::Host& host);

// ---- changing a monitor's mode, scale and orientation ----

// The request checked against a state (absent outside a GNOME session): the
// supported scale that matched, which is what Mutter accepts, since it takes
// a scale only when it equals a supported value exactly.
core::AppResult<double> match_display_mode(const std::optional<core::json>& state, const std::string& connector,
                                           const std::string& mode_id, double scale);
// match_display_mode on the current state.
core::AppResult<void> check_display_mode(const core::Host& host, const std::string& connector,
                                         const std::string& mode_id, double scale);
// busctl's words for ApplyMonitorsConfig: the state's layout re-sent with the
// target's logical monitor at `scale` and `transform`, and the connector on
// `mode_id`.
std::vector<std::string> apply_monitors_words(const core::json& state, const std::string& connector,
                                              const std::string& mode_id, double scale, uint32_t transform);

}  // namespace peripherals
