#pragma once
// The service list: systemctl's loaded units merged with its unit files, each
// row with its unit-file state, the memory and CPU time of its control group
// and, for the system manager, the protection the action planner gives it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// systemctl with "--user" first for the user's manager, 30 s. A non-zero exit
// is the caller's to judge; only the runner's own failures are errors.
core::AppResult<core::exec::CommandOutput> systemctl(const core::Host& host, bool user,
                                                     const std::vector<std::string>& args);

// A listing of one manager: the array systemctl printed, or why there is
// none as the error's message (systemctl's standard error, else the runner's).
core::AppResult<core::json> systemctl_listing(const core::Host& host, bool user, const std::vector<std::string>& args);
// The envelope of rows gathered from the system manager's listing and the
// user manager's: "unsupported" with the system's problem when both failed,
// "partial" naming the manager that failed when one did.
core::Envelope listing_envelope(const core::AppResult<core::json>& system, const core::AppResult<core::json>& user,
                                core::json data);

// "memory.current" of a control-group folder; nothing when unreadable or not
// an unsigned decimal.
std::optional<uint64_t> cgroup_memory(const std::filesystem::path& folder);
// The number of the first "usage_usec " line of a cpu.stat text; nothing when
// there is none or its rest is not an unsigned decimal.
std::optional<uint64_t> cpu_usage_usec(std::string_view cpu_stat);
std::optional<uint64_t> cgroup_cpu_usec(const std::filesystem::path& folder);

// The folders a unit's control group lies in: system.slice for the system
// manager; the app, session and background slices of user@UID.service for
// the user's (desktop services such as pipewire run in the latter two).
std::vector<std::filesystem::path> cgroup_bases(bool user, uid_t uid, const core::Host& host);
// The first base that holds the unit's folder (the first base when none
// does).
std::filesystem::path cgroup_folder(std::span<const std::filesystem::path> bases, std::string_view unit);

// The rows of list-units (`units`) and list-unit-files (`unit_files`), both
// systemctl JSON values of any shape, in byte order of "unit"; unit files
// that are neither loaded nor templates become nine-field rows. The session
// runs over SSH or not (which raises the ssh unit's protection).
core::json service_rows(const core::json& units, const core::json& unit_files, bool user,
                        std::span<const std::filesystem::path> bases, bool ssh_session = false);

// "services.list": "unsupported" with the runner's message or systemctl's
// standard error (as printed) when list-units fails.
core::Envelope list(const core::Host& host, bool user);

}  // namespace services
