#pragma once
// PipeWire's audio outputs and inputs (pw-dump), their volume and mute state
// (wpctl), the defaults and the server.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// The first entry of a metadata object's "metadata" list with that key:
// its "value"."name" when a text.
std::optional<std::string> default_node_name(const core::json& metadata, std::string_view key);
// A `wpctl get-volume` line: the volume in percent (null without a number
// as its second word) and whether it says MUTED.
std::pair<core::json, bool> parse_wpctl_volume(std::string_view output);
// A sink or source node of pw-dump as a device row (wpctl asked for its
// volume); nothing for any other object.
std::optional<core::json> audio_device_row(const core::Host& host, const core::json& object,
                                           const std::optional<std::string>& default_sink,
                                           const std::optional<std::string>& default_source);
// The reply data from pw-dump's output, with the given pulse_compat.
core::json audio_data(const core::Host& host, std::string_view pw_dump_output, bool pulse_compat);

// The query "peripherals.audio".
core::Envelope audio(const core::Host& host);

}  // namespace peripherals
