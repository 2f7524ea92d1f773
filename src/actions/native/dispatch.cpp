/*
 * Turns one action into the call that carries it out in this process. std::visit reads which kind
 * the variant holds and overload resolution picks the matching arm, which unpacks the fields an
 * executor needs and passes on the shared host or the progress sink where that executor takes
 * them. Kinds that run as steps fall to RunBySteps, whose overloads answer with an Internal error.
 * Nothing is kept between calls, so the outcome is whatever the chosen executor returns.
 */
#include <variant>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/backup_prune.hpp"
#include "actions/native/backup_restore.hpp"
#include "actions/native/backup_run.hpp"
#include "actions/native/backup_sysconfig.hpp"
#include "actions/native/backup_verify.hpp"
#include "actions/native/cleanup_run.hpp"
#include "actions/native/cron.hpp"
#include "actions/native/diagnostic_bundle.hpp"
#include "actions/native/diagnostic_run.hpp"
#include "actions/native/disk_benchmark.hpp"
#include "actions/native/display.hpp"
#include "actions/native/docker.hpp"
#include "actions/native/executors.hpp"
#include "actions/native/trash.hpp"

namespace actions::native {
namespace {

using core::AppResult;
using core::json;

// One overload per kind in the list: the kinds whose plans run as steps and
// never come here.
template <class K>
struct NotNativeFor {
  // The parameter is left unnamed because its type alone selects this overload; K::kind_name
  // supplies the text of the message, so nothing is read from the action itself.
  AppResult<json> operator()(const K&) const {
    // Reached when a step-run kind is passed to execute: the caller gets an ordinary error result,
    // with no exception and no change to the system.
    return core::AppError::make(core::ErrorCode::Internal,
                                fmt::format("no native implementation for {}", K::kind_name));
  }
};
// Inherits one NotNativeFor per listed kind. The using declaration brings their call operators
// into one scope, since operators found in several bases would otherwise make the call ambiguous.
// A kind listed twice would be a repeated direct base, which does not compile. Giving a kind a
// native executor therefore means taking it off the list and adding an arm in execute.
template <class... K>
struct NotNative : NotNativeFor<K>... {
  using NotNativeFor<K>::operator()...;
};

using RunBySteps =
    NotNative<AptUpdateIndex, AptInstall, AptRemove, AptReinstall, AptUpgrade, AptFullUpgrade, AptDownloadOnly,
              AptAutoremove, AptClean, AptHold, AptFixBroken, DpkgConfigure, AddPpa, RemovePpa, SnapInstall, SnapRemove,
              SnapRefresh, SnapSwitch, SnapRevert, SnapConnect, FlatpakInstall, FlatpakRemove, FlatpakUpdate,
              FlatpakAddFlathub, FlatpakRemoteRemove, FlatpakOverride, InstallFromManifest, Service, SetPowerProfile,
              SetGsetting, ScheduleShutdown, CancelShutdown, PowerNow, TerminateSession, Mount, Unmount, PowerOffDrive,
              Fsck, Format, PartitionCreate, PartitionDelete, PartitionGrow, LuksClose, SecureEraseDevice,
              SmartSelfTest, FileShred, ArchiveCreate, ArchiveExtract, WifiConnect, WifiRescan, WifiRadio, ConnUp,
              ConnDown, ConnDelete, ConnSetDns, DeviceSet, UfwEnable, UfwRule, UfwDelete, UfwDefault, FwupdRefresh,
              FwupdUpdate, ModuleLoad, ModuleUnload, Podman, Compose, Vm, VmSnapshot, BtPower, BtScan, BtDevice,
              AudioDefault, AudioVolume, AudioMute, PrinterJobCancel, PrinterSet, PrinterTestPage, UserModify, UserLock,
              UserGroup, SetHostname, SetTimezone, SetNtp, SetLocale, TimeshiftCreate>;

}  // namespace

// Arms that capture by reference do so to hand over the sink, through which an executor reports
// progress and learns of cancellation; the others run without either. Copy and move share one
// executor and differ only in its fourth argument, false or true, and the two cleanup kinds share
// another. std::visit needs the same return type for every alternative, so the lambda names
// AppResult<json> explicitly. The cast gives visit the variant type beneath Action.
AppResult<json> execute(const Action& action, core::tasks::ProgressSink& sink) {
  // No catch-all: a kind with neither an arm nor a place in RunBySteps does not compile.
  const Overloaded arms{
      [](const SetAutoUpdates& a) { return set_auto_updates(a); },
      [](const SetUpdateSchedule& a) { return set_update_schedule(a); },
      [](const ServiceRestartPolicy& a) { return service_restart_policy(a); },
      [](const SetLidAction& a) { return set_lid_action(a); },
      [&](const FileCopy& a) { return file_copy_or_move(a.sources, a.dest, a.overwrite, false, sink); },
      [&](const FileMove& a) { return file_copy_or_move(a.sources, a.dest, a.overwrite, true, sink); },
      [](const FileRename& a) { return file_rename(a); },
      [](const BulkRename& a) { return bulk_rename(a); },
      [&](const FileTrash& a) { return file_trash(a, sink); },
      [&](const FileDelete& a) { return file_delete(a.paths, sink); },
      [](const Mkdir& a) { return make_folder(a); },
      [](const Chmod& a) { return change_mode(a); },
      [&](const Chown& a) { return change_owner(a, sink); },
      [](const Symlink& a) { return make_symlink(a); },
      [](const PrivilegedRead& a) { return privileged_read(core::host(), a.what, a.arg.value_or("")); },
      [](const LaunchApp& a) { return launch_app(a); },
      [](const OpenSettingsPanel& a) { return open_settings_panel(a); },
      [](const AutostartToggle& a) { return autostart_toggle(a); },
      [](const AutostartAdd& a) { return autostart_add(a); },
      [](const AutostartRemove& a) { return autostart_remove(a); },
      [](const AutostartDelay& a) { return autostart_delay(a); },
      [](const CronToggle& a) { return cron_toggle(core::host(), a.line_no, a.enabled); },
      [](const ProcessSignal& a) { return process_signal(a); },
      [](const ProcessRenice& a) { return process_renice(a); },
      [](const UserCreate& a) { return user_create(a); },
      [](const UserDelete& a) { return user_delete(a); },
      [&](const DiskBenchmark& a) { return actions::native::disk_benchmark(core::host(), a.dir, a.size_mb, sink); },
      [](const DisplayApply& a) { return apply_display(core::host(), a.connector, a.mode_id, a.scale, a.transform); },
      [](const Docker& a) { return actions::native::docker_action(a.id, op_name(a.op)); },
      [](const DockerImageRemove& a) { return actions::native::docker_image_remove(a.id); },
      [](const DockerVolumeRemove& a) { return actions::native::docker_volume_remove(a.name); },
      [](const DockerPrune& a) { return actions::native::docker_prune(a.target); },
      [&](const BackupRun& a) { return run_backup_job(core::host(), a.job_id, sink); },
      [&](const BackupPrune& a) { return prune_job(core::host(), a.job_id, sink); },
      [&](const BackupVerify& a) { return actions::native::verify_job(core::host(), a.job_id, sink); },
      [&](const BackupRestore& a) {
        // No host is passed here, unlike in the other backup arms; the job, the snapshot, the
        // chosen paths and the target go through unchanged.
        return actions::native::restore_job(a.job_id, a.snapshot, a.paths, a.target, sink);
      },
      [&](const SystemConfigBackup& a) { return actions::native::system_config_backup(core::host(), a.dest, sink); },
      [](const TrashEmpty&) { return actions::native::empty_trash(core::host()); },
      [](const TrashRestore& a) { return actions::native::restore_from_trash(a.ids); },
      [&](const CleanupUser& a) { return clean_categories(a.categories, sink); },
      [&](const CleanupSystem& a) { return clean_categories(a.categories, sink); },
      [&](const Diagnostic& a) { return run_diagnostic(core::host(), a.diag, sink); },
      [&](const DiagnosticBundle& a) { return actions::native::diagnostic_bundle(core::host(), a.dest, sink); },
      RunBySteps{},
  };
  // The arms answer in their modules' own result types; each converts to one.
  return std::visit([&](const auto& kind) -> AppResult<json> { return arms(kind); },
                    static_cast<const detail::ActionVariant&>(action));
}

}  // namespace actions::native
