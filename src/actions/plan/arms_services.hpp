#pragma once
// Arms of the service, process, startup, power and session kinds. Included by
// arms.hpp after Machine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "actions/action.hpp"
#include "actions/plan.hpp"
#include "core/error.hpp"
#include "modules/processes/readers.hpp"

namespace actions::plan {

struct Machine;

// The process lookup: what the host's /proc says of the process, or
// invalid_input "Process {pid} does not exist".
core::AppResult<processes::PidInfo> lookup_process(const core::Host& host, uint32_t pid);

// A system unit's risk is read from m.host.
core::AppResult<Plan> service(const std::string& unit, ServiceOp op, bool user, const Machine& m);
core::AppResult<Plan> service_restart_policy(const std::string& unit, const std::string& policy, const Machine& m);
// Processes are read from m.host; the owner test compares with this
// process's real user id, and "itself" is this process.
// `start_time` (not 0): the process's start time as the user chose it (field 22
// of its stat); another start time at that pid is refused.
core::AppResult<Plan> process_signal(uint32_t pid, Signal signal, uint64_t start_time, const Machine& m);
core::AppResult<Plan> process_renice(uint32_t pid, int32_t nice, const Machine& m);
// The system autostart folder and application folders are m.host's.
core::AppResult<Plan> autostart_toggle(const std::string& file, bool enabled, const Machine& m);
core::AppResult<Plan> autostart_add(const std::string& desktop_id, const Machine& m);
core::AppResult<Plan> autostart_remove(const std::string& file, const Machine& m);
core::AppResult<Plan> cron_toggle(std::size_t line_no, bool enabled, const Machine& m);
core::AppResult<Plan> autostart_delay(const std::string& file, uint32_t seconds, const Machine& m);
core::AppResult<Plan> set_power_profile(const std::string& profile, const Machine& m);
// A desktop setting by its id; the preview shows the value it replaces.
core::AppResult<Plan> set_gsetting(const std::string& id, const std::string& value, const Machine& m);
core::AppResult<Plan> set_lid_action(const std::string& on_battery, const std::string& on_ac);
core::AppResult<Plan> schedule_shutdown(uint32_t minutes, bool reboot);
core::AppResult<Plan> cancel_shutdown();
core::AppResult<Plan> power_now(const std::string& op);
core::AppResult<Plan> terminate_session(const std::string& session);

}  // namespace actions::plan
