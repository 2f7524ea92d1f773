#pragma once
// The checks of the diagnostics engine program zorq-diag: a CPU stress, a
// memory pattern test and the network path. Each answers {"checks": [{check,
// status, detail}], "note"?}; statuses "pass", "warn", "fail". What the
// machine does not expose is named in the note, never a failed check.
// Nothing on the system is changed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace diagnostics {

// A progress line of the engine (never one beginning with "{").
using EngineSay = std::function<void(std::string_view line)>;

// Every core busy for `duration` with a computation whose result is known,
// sampling the host's frequencies and temperatures (/sys) meanwhile.
core::json cpu_checks(const core::Host& host, std::chrono::milliseconds duration, const EngineSay& say);
// Writes and reads back fixed and address patterns over `bytes` of memory.
core::json memory_checks(uint64_t bytes, const EngineSay& say);
// At most a quarter of MemAvailable (from the host's /proc/meminfo), and at
// most 1 GiB so the run stays short; 0 when unreadable.
uint64_t memory_test_size(const core::Host& host);
// Interfaces, default gateway and DNS servers from the network readers; with
// `local_only` nothing leaves the machine and the internet checks are skipped.
core::json network_checks(const core::Host& host, bool local_only, const EngineSay& say);
// The network checks over the readers' "data" values (interfaces, routes,
// dns; connectivity null when not asked).
core::json network_checks_from(const core::json& interfaces, const core::json& routes, const core::json& dns,
                               const core::json& connectivity, bool local_only);

// The engine's whole run for one kind; invalid kinds answer nothing.
// Returns the process exit code (0, or 2 for bad usage).
int engine_main(const core::Host& host, int argc, char** argv);

}  // namespace diagnostics
