#pragma once
// "services.boot": how long the last boot took and what slowed it, from
// systemd-analyze and the journal's boot list.
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// A systemd time span ("1min 2.345s", "850us", "523ms") in milliseconds:
// the sum of number x unit; units other than h, min, s, ms, us and µs count
// 0, and a number with no unit after it is not counted.
double duration_ms(std::string_view text);

// {unit, time, ms} of one blame line (the unit after its last blank);
// nothing when the trimmed line has no blank.
std::optional<core::json> blame_row(std::string_view line);

// Phase name -> milliseconds from systemd-analyze time's summary: each
// " + " piece is "<span> (<name>)", the span being everything before " ("
// ("Startup finished in " taken off), so "1min 3.000s" counts whole.
core::json boot_phases(std::string_view summary);

// The hint for a unit that was slow at boot.
std::string_view slow_unit_hint(std::string_view unit);

// What the four runs printed; nothing for a run that failed.
struct BootOutputs {
  std::optional<std::string> time, blame, critical_chain, boots;
};
// The reply data built from them.
core::json boot_report(const BootOutputs& out);

core::Envelope boot(const core::Host& host);

}  // namespace services
