#pragma once
// Which process records history (the holder of agent.lock), the running
// marker that reveals an unclean end, and the crash records.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace app {

// Takes agent.lock in the data folder without waiting; true when this process
// holds it now. Only the recorder appends to histories and raises background
// alerts; another process samples for display only.
bool try_become_recorder();
bool is_recorder();

// At the start of the window application and the agent: installs the crash
// hook, records an unclean end of every earlier process that left its id in
// running.marker and is gone, then adds this process's id.
void check_unclean_shutdown();
// Removes this process's id from running.marker (the file when it was the
// last) and logs "clean shutdown".
void mark_clean_shutdown();

// The newest crash records (at most 20), newest "ts" first.
std::vector<core::json> crash_reports();

// ---- pieces with their folders given ----

// Whether a process id is a live process of this program.
using AliveFn = std::function<bool(pid_t)>;
bool same_program_alive(pid_t pid);

// The ids a marker holds: decimal numbers separated by white space.
std::vector<pid_t> marker_pids(std::string_view text);

// Updates the marker under its own file lock: keeps the ids of live
// processes, adds `self`, and answers the ids of processes that ended without
// removing theirs. A marker that existed but named no process counts as one
// unclean end (reported as id 0).
struct MarkerStart {
  bool unclean = false;
  std::vector<pid_t> ended;
};
MarkerStart marker_on_start(const std::filesystem::path& marker, pid_t self, const AliveFn& alive);
void marker_on_clean_end(const std::filesystem::path& marker, pid_t self);

bool try_lock_file(const std::filesystem::path& lock_file);
std::vector<core::json> crash_reports_in(const std::filesystem::path& folder);
// Writes "unclean-<ms>.json" into the folder.
void write_unclean_record(const std::filesystem::path& crash_folder);

}  // namespace app
