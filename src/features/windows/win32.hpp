#pragma once
// The Windows build's own readings; defined in win32.cpp, which only the
// Windows build compiles. Nothing here is callable on Linux.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace windows {

// A program of the System32 folder, started without a console window; its
// standard output, or nothing when it cannot start, exits non-zero or is
// still running after 30 seconds (it is then killed).
std::optional<std::string> run_system_tool(const std::string& program, const std::vector<std::string>& args);

core::json battery();
std::optional<bool> on_ac_power();
// Interface name to (bytes received, bytes sent).
std::map<std::string, std::pair<uint64_t, uint64_t>> network_counters();

core::Envelope overview();
core::Envelope summary(const core::Host& host);
core::Envelope cpu(const core::Host& host);

}  // namespace windows
