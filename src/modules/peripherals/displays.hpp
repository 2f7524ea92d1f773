#pragma once
// Screens as the compositor (GNOME Mutter's DisplayConfig over busctl) and the
// kernel (DRM connectors under <root>/sys/class/drm) see them.
//
// Mutter's state is kept as busctl's JSON rendering and read by position:
// [serial, monitors, logical monitors, properties]. Every positional read is
// tolerant: a missing or mistyped member reads as null, a list read from null
// is empty.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// busctl's standard output to the state: nothing when it is not JSON; the
// "data" member, or null when there is none.
std::optional<core::json> parse_display_state(std::string_view busctl_output);
// Mutter's current state, read afresh: nothing outside a GNOME session (busctl
// missing, failing or exiting non-zero, or output that is not JSON).
std::optional<core::json> display_state();

// Records built from the state (lists, empty for a null state).
core::json monitor_records(const core::json& state);
core::json logical_records(const core::json& state);
// state[3] → "layout-mode" → "data", or null.
core::json layout_mode(const core::json& state);

// EDID bytes 8 and 9 as three letters; nothing below 128 bytes.
std::optional<std::string> edid_manufacturer(std::string_view edid);
// Bytes 21 and 22 as "{w}×{h}" (centimetres); nothing below 128 bytes.
std::optional<std::string> edid_physical_size(std::string_view edid);
// One record per entry of <root>/sys/class/drm whose name holds "-", in
// listing order.
core::json drm_connectors(const std::filesystem::path& root = "/");

// The query "peripherals.displays".
core::Envelope displays_at(const std::filesystem::path& root);
core::Envelope displays();

}  // namespace peripherals
