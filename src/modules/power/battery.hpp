#pragma once
// The query "power.battery": the machine's batteries and power inputs with
// the mains state and UPower's summary. Every other reader of battery state
// (inventory, self-check, samplers, reports) calls this one.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace metrics {
struct Battery;
struct PowerInput;
}  // namespace metrics

namespace power {

using metrics::Battery;
using metrics::PowerInput;

// One battery as its JSON record: every key present, null when unknown.
core::json battery_record(const Battery& b);
core::json input_record(const PowerInput& in);

// The temperature in upower's "-i" listing: the first line that begins with
// "temperature:" (after trimming) decides; its first word, when a number
// above 0. Nothing otherwise.
std::optional<double> parse_upower_temperature(std::string_view text);

core::Envelope battery(const core::Host& host);

}  // namespace power
