#pragma once
// Diagnostic runs: one area of the machine, or all six, tested and kept.
// cpu, memory and network are our own engine program (zorq-diag); storage,
// hardware and packages copy other modules' readings. Nothing is changed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"
#include "modules/logs/diagnostic.hpp"

namespace diagnostics {

inline constexpr std::string_view kInstalledEngine = "/usr/lib/zerlap-orvan/zorq-diag";
inline constexpr std::string_view kEngineName = "zorq-diag";
// A hung engine must not hold a task (an automation's too) for ever.
inline constexpr std::chrono::milliseconds kEngineTimeLimit = std::chrono::minutes(10);
// What an "error" section keeps of the engine's standard error.
inline constexpr size_t kEngineErrorTail = 8192;

// ---- the engine program ----

// A file we may run as the engine: a regular file, executable, owned by root
// or `user`, and neither it nor its folder writable by anyone else (group or
// others, or another owner). Links are resolved first; the answer is the real
// path, which is what runs, so a link swapped after the check changes nothing.
std::optional<std::filesystem::path> trusted_engine(const std::filesystem::path& path, uid_t user);
// The installed engine when trusted, else the one in `beside` (when given and
// trusted), as its real path; otherwise not_available "Diagnostics engine
// (zorq-diag) not found".
core::AppResult<std::string> locate_engine_in(const std::filesystem::path& installed,
                                              const std::optional<std::filesystem::path>& beside, uid_t user);
// not_available "Diagnostics engine (zorq-diag) not found".
core::AppError engine_not_found();
// locate_engine_in with the running program's own folder beside.
core::AppResult<std::string> locate_engine();

// The section an engine run yields: the last standard-output line beginning
// with "{" parsed as JSON ({} when there is none); when that line does not
// parse, {"error": the last 8 KiB of standard error}.
core::json engine_section(std::string_view stdout_text, std::string_view stderr_text);
// The end of `text`, at most `max` bytes, starting on a character boundary.
std::string text_tail(std::string_view text, size_t max);
// Whether a member "status" with the text "fail" stands anywhere inside.
bool has_failed_check(const core::json& value);

// ---- runs ----

// What a run reaches outside itself; tests put fakes in.
struct DiagnosticSetup {
  core::Host host;  // runs the engine
  std::function<core::AppResult<std::string>()> engine = locate_engine;
  std::chrono::milliseconds engine_limit = kEngineTimeLimit;
  std::function<core::json()> storage;
  std::function<core::json()> hardware;
  std::function<core::json()> packages;
  std::function<core::store::JsonlStore()> log;
};
// The machine's own sources, the engine from locate_engine, diagnostic_log.
DiagnosticSetup default_diagnostic_setup(const core::Host& host);

// The sections of the module kinds, from the live readers.
core::json storage_section(const core::Host& host);
core::json hardware_section(const core::Host& host);
core::json packages_section(const core::Host& host);

// history/diagnostics.jsonl of the data folder (2,000,000 bytes, 3 kept).
core::store::JsonlStore diagnostic_log();
// "logs.diag_history": the newest 100 runs, newest first.
core::json diag_history();

}  // namespace diagnostics
