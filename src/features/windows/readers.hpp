#pragma once
// What the Windows build reads from reg.exe, sc.exe and the power status
// call, as plain functions over text and numbers so they run anywhere.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace windows {

// reg.exe "query" output: value name to value text. A line counts when it
// splits at four-blank gaps into name, a "REG_" type and a non-empty rest; a
// later name replaces an earlier one.
using BiosMap = std::map<std::string, std::string>;
BiosMap parse_bios_map(std::string_view reg_output);

// One line of "sc.exe query type= service state= all" naming a state.
bool is_service_state_line(std::string_view line);
struct ServiceLines {
  uint64_t total = 0;
  uint64_t running = 0;  // state lines holding "RUNNING"
};
ServiceLines count_service_lines(std::string_view sc_output);

// The record of GetSystemPowerStatus, or nothing when the call failed.
struct PowerStatus {
  uint8_t ac_line = 255;       // 0 offline, 1 online, 255 unknown
  uint8_t battery_flag = 255;  // 8 charging, 128 no battery, 255 unknown
  uint8_t percent = 255;       // 0-100, 255 unknown
};
// {"percent", "power_w": null, "present": true, "status"} or {"present": false}.
core::json battery_from(const std::optional<PowerStatus>& status);
// On AC (true), on battery (false) or unknown.
std::optional<bool> on_ac_from(const std::optional<PowerStatus>& status);

// Where a System32 program lives: under the Windows folder given, else "C:\Windows".
std::string system_tool_path(const std::optional<std::string>& system_root, std::string_view program);

}  // namespace windows
