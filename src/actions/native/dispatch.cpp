#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/executors.hpp"
#include "modules/backup/retention.hpp"
#include "modules/backup/restore.hpp"
#include "modules/backup/run.hpp"
#include "modules/backup/sysconfig.hpp"
#include "modules/backup/verify.hpp"
#include "modules/storage/benchmark.hpp"
#include "modules/peripherals/displays.hpp"
#include "modules/containers/docker_actions.hpp"
#include "modules/cleanup/clean.hpp"
#include "modules/files/trash_actions.hpp"
#include "modules/services/cron.hpp"
#include "features/diagnostics/bundle.hpp"
#include "features/diagnostics/diagnostics.hpp"

namespace actions::native {

core::AppResult<core::json> execute(const Action& action, core::tasks::ProgressSink& sink) {
  const auto& v = static_cast<const detail::ActionVariant&>(action);
  if (auto* a = std::get_if<SetAutoUpdates>(&v)) return set_auto_updates(*a);
  if (auto* a = std::get_if<SetUpdateSchedule>(&v)) return set_update_schedule(*a);
  if (auto* a = std::get_if<ServiceRestartPolicy>(&v)) return service_restart_policy(*a);
  if (auto* a = std::get_if<SetLidAction>(&v)) return set_lid_action(*a);
  if (auto* a = std::get_if<FileCopy>(&v)) return file_copy_or_move(a->sources, a->dest, a->overwrite, false, sink);
  if (auto* a = std::get_if<FileMove>(&v)) return file_copy_or_move(a->sources, a->dest, a->overwrite, true, sink);
  if (auto* a = std::get_if<FileRename>(&v)) return file_rename(*a);
  if (auto* a = std::get_if<BulkRename>(&v)) return bulk_rename(*a);
  if (auto* a = std::get_if<FileTrash>(&v)) return file_trash(*a, sink);
  if (auto* a = std::get_if<FileDelete>(&v)) return file_delete(a->paths, sink);
  if (auto* a = std::get_if<Mkdir>(&v)) return make_folder(*a);
  if (auto* a = std::get_if<Chmod>(&v)) return change_mode(*a);
  if (auto* a = std::get_if<Chown>(&v)) return change_owner(*a, sink);
  if (auto* a = std::get_if<Symlink>(&v)) return make_symlink(*a);
  if (auto* a = std::get_if<PrivilegedRead>(&v)) return privileged_read(a->what, a->arg.value_or(""));
  if (auto* a = std::get_if<LaunchApp>(&v)) return launch_app(*a);
  if (auto* a = std::get_if<OpenSettingsPanel>(&v)) return open_settings_panel(*a);
  if (auto* a = std::get_if<AutostartToggle>(&v)) return autostart_toggle(*a);
  if (auto* a = std::get_if<AutostartAdd>(&v)) return autostart_add(*a);
  if (auto* a = std::get_if<AutostartRemove>(&v)) return autostart_remove(*a);
  if (auto* a = std::get_if<AutostartDelay>(&v)) return autostart_delay(*a);
  if (auto* a = std::get_if<CronToggle>(&v)) return services::cron_toggle(a->line_no, a->enabled);
  if (auto* a = std::get_if<ProcessSignal>(&v)) return process_signal(*a);
  if (auto* a = std::get_if<ProcessRenice>(&v)) return process_renice(*a);
  if (auto* a = std::get_if<UserCreate>(&v)) return user_create(*a);
  if (auto* a = std::get_if<UserDelete>(&v)) return user_delete(*a);
  if (auto* a = std::get_if<DiskBenchmark>(&v)) return storage::disk_benchmark(a->dir, a->size_mb, sink);
  if (auto* a = std::get_if<DisplayApply>(&v))
    return peripherals::apply_display(a->connector, a->mode_id, a->scale, a->transform);
  if (auto* a = std::get_if<Docker>(&v)) return containers::docker_action(a->id, op_name(a->op));
  if (auto* a = std::get_if<DockerImageRemove>(&v)) return containers::docker_image_remove(a->id);
  if (auto* a = std::get_if<DockerVolumeRemove>(&v)) return containers::docker_volume_remove(a->name);
  if (auto* a = std::get_if<DockerPrune>(&v)) return containers::docker_prune(a->target);
  if (auto* a = std::get_if<BackupRun>(&v)) return backup::run_job(a->job_id, sink);
  if (auto* a = std::get_if<BackupPrune>(&v)) return backup::prune_job(a->job_id, sink);
  if (auto* a = std::get_if<BackupVerify>(&v)) return backup::verify_job(a->job_id, sink);
  if (auto* a = std::get_if<BackupRestore>(&v))
    return backup::restore_job(a->job_id, a->snapshot, a->paths, a->target, sink);
  if (auto* a = std::get_if<SystemConfigBackup>(&v)) return backup::system_config_backup(a->dest, sink);
  if (std::get_if<TrashEmpty>(&v)) return files::empty_trash();
  if (auto* a = std::get_if<TrashRestore>(&v)) return files::restore_from_trash(a->ids);
  if (auto* a = std::get_if<CleanupUser>(&v)) return cleanup::clean_categories(a->categories, sink);
  if (auto* a = std::get_if<CleanupSystem>(&v)) return cleanup::clean_categories(a->categories, sink);
  if (auto* a = std::get_if<Diagnostic>(&v)) return diagnostics::run_diagnostic(a->diag, sink);
  if (auto* a = std::get_if<DiagnosticBundle>(&v)) return diagnostics::diagnostic_bundle(a->dest, sink);
  // The kinds
  // of other modules join with their executors.
  return core::AppError::make(core::ErrorCode::Internal,
                              fmt::format("no native implementation for {}", action.kind()));
}

}  // namespace actions::native
