#pragma once
// The queries "power.consumers" (the likely consumers of power, as Linux
// measures none per process) and "power.recommendations" (short advice drawn
// from the other power readings).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace power {

struct InterruptRow {
  std::string irq;     // first field, "16:" or "LOC:"
  uint64_t count = 0;  // per-CPU counters summed, saturating
  std::string source;  // last field
  bool operator==(const InterruptRow&) const = default;
};

// The lines of /proc/interrupts after the header whose counters add up to
// more than 1,000,000, in file order.
std::vector<InterruptRow> busy_interrupts(std::string_view proc_interrupts);

// The consumers reply from its sources: the envelopes of power.battery and
// of the process rankings, the text of /proc/interrupts and powertop's presence.
core::Envelope consumers_from(const core::json& battery, const core::json& top, std::string_view interrupts,
                              bool powertop_installed);
core::Envelope consumers(const core::Host& host);

// The five rules in order over the envelopes of power.battery,
// power.profiles, power.settings and the process rankings; may be empty.
core::json recommendations_from(const core::json& battery, const core::json& profiles, const core::json& settings,
                                const core::json& top);
core::Envelope recommendations(const core::Host& host);

}  // namespace power
