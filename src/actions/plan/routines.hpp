#pragma once
// Routines that several arms of the planner share: the apt step, the command
// preview, tool and path checks, and small texts.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/plan.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace containers {
struct Engine;
}

namespace actions::plan {

// apt-get with "-y", the status descriptor and the keep-configuration options
// ahead of `args`; DEBIAN_FRONTEND=noninteractive; apt progress.
Step apt_step(std::vector<Arg> args);

// One preview line per step: "{prog} {args joined by blanks}", then
// "   (secret supplied via stdin, not shown)" for a step with a secret;
// "[admin] " in front of every line of a privileged plan.
std::vector<std::string> step_command_lines(std::span<const Step> steps, bool privileged);

// missing_dependency "'{}' is not installed" with the install hint.
core::AppResult<void> require_tool(const core::Host& host, std::string_view program);

// The engine's record of a container; any failure to read it is
// invalid_input "Container not found".
core::AppResult<core::json> container_lookup(const std::string& id, const containers::Engine& engine);

// First character upper-cased (ASCII), the rest unchanged.
std::string capitalize(std::string_view text);

// 1 to 255 bytes, no "/", no NUL, neither "." nor "..".
core::AppResult<void> check_file_name(std::string_view name);

// Each path validated, optionally refused when protected, and required to
// exist; the first failing path ends the check.
core::AppResult<std::vector<std::filesystem::path>> check_paths(std::span<const std::string> paths,
                                                                bool refuse_protected);
// Which protection rule check_paths applies: none, the one for places that
// are written into, or the stricter one for paths that are moved, renamed,
// trashed, deleted, shredded or given away (the home folder, /tmp, /mnt,
// /media and /run/media themselves included), to the text and to the path
// as its links resolve (the last piece kept), or to the text alone.
enum class PathGuard { None, Protected, Removal, RemovalAsWritten };
core::AppResult<std::vector<std::filesystem::path>> check_paths(std::span<const std::string> paths,
                                                                PathGuard guard);
// A valid, unprotected directory.
core::AppResult<std::filesystem::path> require_dir(std::string_view path);

// The one-line description of a diagnostic run.
std::string_view diagnostic_description(std::string_view kind);

// Sum of modules::dir_size over the paths (unreadable ones add 0).
uint64_t paths_total_size(std::span<const std::filesystem::path> paths);

// The running kernel's release from the host's /proc/sys/kernel/osrelease;
// the empty text when unreadable.
std::string running_release(const core::Host& host);

// The list with every "--" entry left out (what the simulation is given).
std::vector<std::string> without_separator(std::span<const std::string> args);

}  // namespace actions::plan
