#pragma once
// Arms for containers, virtual machines and devices, accounts, system
// settings, system backups, diagnostics and privileged reads. Arms that read
// account files, /etc/shells, /proc or /usr/share do so below the machine's
// root.
#include <cstdint>
#include <optional>
#include <string>

#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions {
enum class VmOp : std::uint8_t;
enum class ContainerOp : std::uint8_t;
}

namespace actions::plan {

struct Machine;

// ---- containers and virtual machines ----

core::AppResult<Plan> docker(const std::string& id, ContainerOp op, const Machine& m);
core::AppResult<Plan> podman(const std::string& id, ContainerOp op, const Machine& m);
core::AppResult<Plan> docker_image_remove(const std::string& id);
core::AppResult<Plan> docker_prune(const std::string& target, const Machine& m);
core::AppResult<Plan> docker_volume_remove(const std::string& name, const Machine& m);
core::AppResult<Plan> compose(const std::string& dir, const std::string& op);
core::AppResult<Plan> vm(const std::string& name, VmOp op, const Machine& m);
core::AppResult<Plan> vm_snapshot(const std::string& name, const std::string& snapshot, const std::string& op,
                                  const Machine& m);

// ---- devices ----

core::AppResult<Plan> bt_power(bool on, const Machine& m);
core::AppResult<Plan> bt_scan(uint32_t seconds, const Machine& m);
core::AppResult<Plan> bt_device(const std::string& address, const std::string& op, const Machine& m);
core::AppResult<Plan> audio_default(uint32_t id, const Machine& m);
core::AppResult<Plan> audio_volume(uint32_t id, uint32_t percent, const Machine& m);
core::AppResult<Plan> audio_mute(uint32_t id, bool mute, const Machine& m);
core::AppResult<Plan> printer_job_cancel(const std::string& job, const Machine& m);
core::AppResult<Plan> printer_set(const std::string& printer, bool enabled, const Machine& m);
core::AppResult<Plan> printer_test_page(const std::string& printer, const Machine& m);
core::AppResult<Plan> display_apply(const std::string& connector, const std::string& mode_id, double scale,
                                    uint32_t transform, const Machine& m);

// ---- accounts ----

core::AppResult<Plan> user_create(const std::string& name, const std::string& full_name, bool admin,
                                  const std::optional<std::string>& password, const Machine& m);
core::AppResult<Plan> user_delete(const std::string& name, bool remove_home, const Machine& m);
core::AppResult<Plan> user_modify(const std::string& name, const std::optional<std::string>& full_name,
                                  const std::optional<std::string>& shell, const Machine& m);
core::AppResult<Plan> user_lock(const std::string& name, bool locked, const Machine& m);
core::AppResult<Plan> user_group(const std::string& name, const std::string& group, bool add, const Machine& m);

// ---- system settings ----

core::AppResult<Plan> set_hostname(const std::string& hostname, const Machine& m);
core::AppResult<Plan> set_timezone(const std::string& timezone, const Machine& m);
core::AppResult<Plan> set_ntp(bool enabled, const Machine& m);
core::AppResult<Plan> set_locale(const std::string& locale);
core::AppResult<Plan> open_settings_panel(const std::string& panel, const Machine& m);

// ---- system backups, diagnostics and privileged reads ----

core::AppResult<Plan> system_config_backup(const std::string& dest);
// Runs and prunes of a backup job: the job's pre-run test in the plan, its
// problem a refusal.
enum class BackupOp : uint8_t { run, verify, prune };
core::AppResult<Plan> backup_job(BackupOp op, const std::string& job_id, const Machine& m);
// A restore into a folder that is the user's to write.
core::AppResult<Plan> backup_restore(const std::string& job_id, const std::string& snapshot,
                                     const std::vector<std::string>& paths, const std::string& target);
core::AppResult<Plan> timeshift_create(const std::string& comment, const Machine& m);
core::AppResult<Plan> diagnostic(const std::string& diag);
core::AppResult<Plan> diagnostic_bundle(const std::string& dest);
core::AppResult<Plan> privileged_read(const std::string& what, const std::optional<std::string>& arg, const Machine& m);

}  // namespace actions::plan
