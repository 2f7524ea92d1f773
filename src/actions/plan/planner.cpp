/*
 * Turns one action into its plan, or into an error, by choosing a planning function from the type
 * the action holds. The one-argument call adds a default Machine and goes on to the two-argument
 * call, which visits the variant and hands the fields of the held kind to the matching function.
 * The dispatch computes nothing itself and returns that function's result as it is. Beside it
 * stands a type list of kinds without a planner, and both the answering overloads and the list of
 * names come from that one list, so the two cannot drift apart. No state is kept between calls.
 */
#include "actions/plan/planner.hpp"

#include <array>
#include <variant>

#include <fmt/core.h>

#include "actions/plan/arms.hpp"

namespace actions::plan {
namespace {

using core::AppResult;

// One overload per kind in the list, each answering that no planner exists.
template <class K>
struct NoPlannerFor {
  // The parameter has no name because the answer depends on the type alone, not on the fields of
  // the action. The return type is the same AppResult<Plan> the arms give, since std::visit
  // demands one common return type from every overload of a visitor.
  AppResult<Plan> operator()(const K&) const {
    // The refusal is returned as a value, not thrown, so callers handle it like an error from an
    // arm. The text needs K::kind_name, so a type can go on the list only if it has such a
    // constant. A kind named "x" gives "no planner for x".
    return core::AppError::make(core::ErrorCode::NotAvailable, fmt::format("no planner for {}", K::kind_name));
  }
};
// Inherits one NoPlannerFor base per kind and draws the operator() of each into a single overload
// set. Without the using-declaration a call with two or more bases would be ambiguous, because the
// same name would be found in several bases at once. A kind listed twice does not compile, since a
// class cannot name the same direct base two times. With an empty list there is no base and no
// operator(), so such an object can exist but cannot be called.
template <class... K>
struct NoPlanner : NoPlannerFor<K>... {
  using NoPlannerFor<K>::operator()...;
  // Expands the same pack as the bases, so the names stand in the order in which the kinds are
  // listed. The size follows the pack too: two kinds give an array of two, and the empty list
  // gives a std::array of size 0, which is valid and holds no element. Being static, the array
  // outlives every call, and views into it can be handed out.
  static constexpr std::array<std::string_view, sizeof...(K)> names = {K::kind_name...};
};

// The kinds whose plans are not built yet; each comes off this list with its arm.
using Unplanned = NoPlanner<>;

}  // namespace

// Returns a view of the static array, not a copy, so the span stays valid for the whole run and
// the caller owns nothing. As long as Unplanned is NoPlanner<> the span is empty, so check its
// size before taking the first element. A kind added to Unplanned shows up here with no further
// edit.
std::span<const std::string_view> kinds_without_planner() { return Unplanned::names; }

// The temporary Machine lives until the full call has returned. That is long enough for the
// lambdas that capture it by reference, because std::visit runs the chosen one before it returns.
// A plan must not keep a pointer or reference into this Machine, as it is gone once the result
// reaches the caller. Both entry points share one dispatch, so a new arm serves them together.
AppResult<Plan> plan(const Action& action) { return plan(action, Machine{}); }

// Each lambda names one kind, and overload resolution picks it by the type held. Lambdas whose
// function needs no machine capture nothing; the others take m by reference. Where kinds share a
// function, a constant tells them apart: AptRemove with purge set calls apt_remove(packages, true,
// false, m), while AptReinstall calls apt_remove(packages, false, true, m). FileCopy and FileMove
// likewise differ in the fourth argument of file_transfer. Such bare booleans are matched by
// position, so a swap still compiles and plans the wrong operation; check the order against the
// declaration when you change an arm.
AppResult<Plan> plan(const Action& action, const Machine& m) {
  // No catch-all: a kind with neither an arm nor a place in Unplanned does not compile.
  return std::visit(
      Overloaded{
          [](const AptUpdateIndex&) { return apt_update_index(); },
          [&](const AptInstall& a) { return apt_install(a.packages, m); },
          [&](const AptRemove& a) { return apt_remove(a.packages, a.purge, false, m); },
          [&](const AptReinstall& a) { return apt_remove(a.packages, false, true, m); },
          [&](const AptUpgrade& a) { return apt_upgrade(a.packages, m); },
          [&](const AptFullUpgrade&) { return apt_full_upgrade(m); },
          [](const AptDownloadOnly&) { return apt_download_only(); },
          [&](const AptAutoremove& a) { return apt_autoremove(a.purge, m); },
          [&](const AptClean&) { return apt_clean(m); },
          [](const AptHold& a) { return apt_hold(a.package, a.hold); },
          [&](const AptFixBroken&) { return apt_fix_broken(m); },
          [](const DpkgConfigure&) { return dpkg_configure(); },
          [](const AddPpa& a) { return ppa(a.ppa, true); },
          [](const RemovePpa& a) { return ppa(a.ppa, false); },
          [&](const SetAutoUpdates& a) { return set_auto_updates(a.enabled, a.download, a.interval_days, m); },
          [](const SetUpdateSchedule& a) { return set_update_schedule(a.on_calendar); },
          [](const Mount& a) { return removable_media(MediaOp::Mount, a.device); },
          [](const Unmount& a) { return removable_media(MediaOp::Unmount, a.device); },
          [](const PowerOffDrive& a) { return removable_media(MediaOp::PowerOff, a.device); },
          [&](const Fsck& a) { return fsck(a.device, a.repair, m); },
          [&](const Format& a) { return format(a.device, a.fstype, a.label, m); },
          [&](const PartitionCreate& a) {
            // Start goes before end, and both are passed on without conversion or rounding.
            // Arguments are matched by position alone, so a change to the parameter order of
            // partition_create has to be repeated here. PartitionGrow, further down, passes a
            // partition number and a new end but no start.
            return partition_create(a.disk, a.start_mib, a.end_mib, a.fstype, a.new_table, m);
          },
          [&](const PartitionDelete& a) { return partition_delete(a.disk, a.number, m); },
          [&](const PartitionGrow& a) { return partition_grow(a.disk, a.number, a.end_mib, m); },
          [&](const LuksClose& a) { return luks_close(a.mapper, m); },
          [&](const SecureEraseDevice& a) { return secure_erase_device(a.device, m); },
          [&](const DiskBenchmark& a) { return disk_benchmark(a.dir, a.size_mb, m); },
          [&](const SmartSelfTest& a) { return smart_self_test(a.device, m); },
          [](const SnapInstall& a) { return snap_install(a.name, a.channel, a.classic); },
          [](const SnapRemove& a) { return snap_remove(a.name, a.purge); },
          [](const SnapRefresh& a) { return snap_refresh(a.name); },
          [](const SnapSwitch& a) { return snap_switch(a.name, a.channel); },
          [](const SnapRevert& a) { return snap_revert(a.name); },
          [](const SnapConnect& a) { return snap_connect(a.plug, a.slot, a.connect); },
          [&](const FlatpakInstall& a) { return flatpak_install(a.remote, a.app, m); },
          [&](const FlatpakRemove& a) { return flatpak_remove(a.app, a.delete_data, m); },
          [&](const FlatpakUpdate& a) { return flatpak_update(a.app, m); },
          [&](const FlatpakAddFlathub&) { return flatpak_add_flathub(m); },
          [&](const FlatpakRemoteRemove& a) { return flatpak_remote_remove(a.remote, m); },
          [&](const FlatpakOverride& a) { return flatpak_override(a.app, a.permission, a.allow, m); },
          [&](const InstallFromManifest& a) { return install_from_manifest(a.manifest, m); },
          [&](const LaunchApp& a) { return launch_app(a.desktop_id, m); },
          [&](const Service& a) { return service(a.unit, a.op, a.user, m); },
          [&](const ServiceRestartPolicy& a) { return service_restart_policy(a.unit, a.policy, m); },
          [&](const ProcessSignal& a) { return process_signal(a.pid, a.signal, a.start_time, m); },
          [&](const ProcessRenice& a) { return process_renice(a.pid, a.nice, m); },
          [&](const AutostartToggle& a) { return autostart_toggle(a.file, a.enabled, m); },
          [&](const AutostartAdd& a) { return autostart_add(a.desktop_id, m); },
          [&](const AutostartRemove& a) { return autostart_remove(a.file, m); },
          [&](const CronToggle& a) { return cron_toggle(a.line_no, a.enabled, m); },
          [&](const AutostartDelay& a) { return autostart_delay(a.file, a.seconds, m); },
          [&](const SetPowerProfile& a) { return set_power_profile(a.profile, m); },
          [&](const SetGsetting& a) { return set_gsetting(a.key, a.value, m); },
          [](const SetLidAction& a) { return set_lid_action(a.on_battery, a.on_ac); },
          [](const ScheduleShutdown& a) { return schedule_shutdown(a.minutes, a.reboot); },
          [](const CancelShutdown&) { return cancel_shutdown(); },
          [](const PowerNow& a) { return power_now(a.op); },
          [](const TerminateSession& a) { return terminate_session(a.session); },
          [&](const FileCopy& a) { return file_transfer(a.sources, a.dest, a.overwrite, false, m); },
          [&](const FileMove& a) { return file_transfer(a.sources, a.dest, a.overwrite, true, m); },
          [](const FileRename& a) { return file_rename(a.path, a.new_name); },
          [](const BulkRename& a) { return bulk_rename(a.paths, a.find, a.replace); },
          [](const FileTrash& a) { return file_trash(a.paths); },
          [](const FileDelete& a) { return file_delete(a.paths); },
          [&](const FileShred& a) { return file_shred(a.paths, m); },
          [](const Mkdir& a) { return make_folder(a.path); },
          [](const Chmod& a) { return change_mode(a.path, a.mode, a.recursive); },
          [](const Chown& a) { return change_owner(a.path, a.owner, a.group, a.recursive); },
          [](const Symlink& a) { return make_symlink(a.target, a.link); },
          [&](const ArchiveCreate& a) { return archive_create(a.sources, a.dest, a.format, m); },
          [&](const ArchiveExtract& a) { return archive_extract(a.archive, a.dest, m); },
          [](const TrashRestore& a) { return trash_restore(a.ids); },
          [&](const TrashEmpty&) { return trash_empty(m); },
          [](const CleanupUser& a) { return cleanup(a.categories, false); },
          [](const CleanupSystem& a) { return cleanup(a.categories, true); },
          [&](const WifiConnect& a) { return wifi_connect(a.ssid, a.password, m); },
          [&](const WifiRescan&) { return wifi_rescan(m); },
          [&](const WifiRadio& a) { return wifi_radio(a.enabled, m); },
          [&](const ConnUp& a) { return connection(ConnOp::Up, a.uuid, m); },
          [&](const ConnDown& a) { return connection(ConnOp::Down, a.uuid, m); },
          [&](const ConnDelete& a) { return connection(ConnOp::Delete, a.uuid, m); },
          [&](const ConnSetDns& a) { return conn_set_dns(a.uuid, a.servers, a.ignore_auto, m); },
          [&](const DeviceSet& a) { return device_set(a.iface, a.connected, m); },
          [&](const UfwEnable& a) { return ufw_enable(a.enabled, m); },
          [&](const UfwRule& a) { return ufw_rule(a.rule, a.port, a.proto, a.from, m); },
          [&](const UfwDelete& a) { return ufw_delete(a.number, m); },
          [&](const UfwDefault& a) { return ufw_default(a.direction, a.policy, m); },
          [&](const FwupdRefresh&) { return fwupd_refresh(m); },
          [&](const FwupdUpdate& a) { return fwupd_update(a.device_id, m); },
          [](const ModuleLoad& a) { return module_load(a.module); },
          [&](const ModuleUnload& a) { return module_unload(a.module, m); },
          [&](const Docker& a) { return docker(a.id, a.op, m); },
          [&](const Podman& a) { return podman(a.id, a.op, m); },
          [](const DockerImageRemove& a) { return docker_image_remove(a.id); },
          [&](const DockerPrune& a) { return docker_prune(a.target, m); },
          [&](const DockerVolumeRemove& a) { return docker_volume_remove(a.name, m); },
          [](const Compose& a) { return compose(a.dir, a.op); },
          [&](const Vm& a) { return vm(a.name, a.op, m); },
          [&](const VmSnapshot& a) { return vm_snapshot(a.name, a.snapshot, a.op, m); },
          [&](const BtPower& a) { return bt_power(a.on, m); },
          [&](const BtScan& a) { return bt_scan(a.seconds, m); },
          [&](const BtDevice& a) { return bt_device(a.address, a.op, m); },
          [&](const AudioDefault& a) { return audio_default(a.id, m); },
          [&](const AudioVolume& a) { return audio_volume(a.id, a.percent, m); },
          [&](const AudioMute& a) { return audio_mute(a.id, a.mute, m); },
          [&](const PrinterJobCancel& a) { return printer_job_cancel(a.job, m); },
          [&](const PrinterSet& a) { return printer_set(a.printer, a.enabled, m); },
          [&](const PrinterTestPage& a) { return printer_test_page(a.printer, m); },
          [&](const DisplayApply& a) { return display_apply(a.connector, a.mode_id, a.scale, a.transform, m); },
          [&](const UserCreate& a) { return user_create(a.name, a.full_name, a.admin, a.password, m); },
          [&](const UserDelete& a) { return user_delete(a.name, a.remove_home, m); },
          [&](const UserModify& a) { return user_modify(a.name, a.full_name, a.shell, m); },
          [&](const UserLock& a) { return user_lock(a.name, a.locked, m); },
          [&](const UserGroup& a) { return user_group(a.name, a.group, a.add, m); },
          [&](const SetHostname& a) { return set_hostname(a.hostname, m); },
          [&](const SetTimezone& a) { return set_timezone(a.timezone, m); },
          [&](const SetNtp& a) { return set_ntp(a.enabled, m); },
          [](const SetLocale& a) { return set_locale(a.locale); },
          [&](const OpenSettingsPanel& a) { return open_settings_panel(a.panel, m); },
          [](const SystemConfigBackup& a) { return system_config_backup(a.dest); },
          [&](const BackupRun& a) { return backup_job(BackupOp::run, a.job_id, m); },
          [&](const BackupVerify& a) { return backup_job(BackupOp::verify, a.job_id, m); },
          [](const BackupRestore& a) { return backup_restore(a.job_id, a.snapshot, a.paths, a.target); },
          [&](const BackupPrune& a) { return backup_job(BackupOp::prune, a.job_id, m); },
          [&](const TimeshiftCreate& a) { return timeshift_create(a.comment, m); },
          [](const Diagnostic& a) { return diagnostic(a.diag); },
          [](const DiagnosticBundle& a) { return diagnostic_bundle(a.dest); },
          [&](const PrivilegedRead& a) { return privileged_read(a.what, a.arg, m); },
      },
      static_cast<const detail::ActionVariant&>(action));
}

}  // namespace actions::plan
