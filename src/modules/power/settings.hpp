#pragma once
// Desktop power settings: the table of settings the system may read and
// change (the set_gsetting action's ids), the check of a new value, and the
// query "power.settings" with the screen, sleep, lid and hibernation state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace power {

struct GsettingsKey {
  std::string_view schema;
  std::string_view key;
  std::string_view type;  // "bool", "uint32", "int", "double", "sleep-type", "button"
  bool operator==(const GsettingsKey&) const = default;
};

// The setting behind an id, matched exactly; nothing for an unknown id.
std::optional<GsettingsKey> gsettings_key(std::string_view id);
// The ids "power.settings" reads, in reply order.
std::span<const std::string_view> power_setting_ids();

// Success when `value` is a value of `type` as gsettings would be handed it;
// otherwise invalid_input "Invalid value {value} for {type}".
core::AppResult<void> validate_setting_value(std::string_view type, std::string_view value);

// busctl's answer to get-property ('s "suspend"' gives "suspend"; "" when it
// holds no blank) and to a method call ('s "yes"' gives "yes").
std::string logind_property_value(std::string_view busctl_stdout);
std::string logind_call_value(std::string_view busctl_stdout);
// Nothing when busctl cannot be started.
std::optional<std::string> logind_property(const core::Host& host, const std::string& property);
std::optional<std::string> logind_call(const core::Host& host, const std::string& method);

// The sizes column of /proc/swaps (after its header) in bytes; fields that
// are not unsigned numbers add nothing, the sum stops at the largest value.
uint64_t swap_bytes_of(std::string_view proc_swaps);

// "ram_bytes" from the metrics sample's "mem_total"; `settings` hands in the
// last sample.
core::Envelope settings_with_sample(const core::Host& host, const core::json& metrics_sample);
core::Envelope settings(const core::Host& host);

}  // namespace power
