/*
 * Drives the code that depends on the set of actions: a caller passes three macros and gets one X
 * expansion per row, in table order. X receives the variant name, the kind name and the row's
 * fields, already expanded by F and D with nothing between them, so a field macro brings its own
 * separator, as the leading comma in ZORQ_REF_FIELD does. Row order matters because the reader
 * array in read.cpp is built from it and indexed by a kind's position. Field order matters too:
 * the array form of an action is read by position, so swapping two fields changes what such input
 * means.
 */
#pragma once
// The closed set of action kinds, in their fixed order: one row per kind with
// its variant name, its kind name (the JSON tag, the snake_case form of the
// variant name) and its fields in declared order. F(name, type) is a required
// field (an opt_text one is optional: absent reads as no text); D(name, type,
// value) is a field that takes the value when absent.
// Types: text, opt_text, boolean, u32, u64, usize, i32, f64, texts (list of
// texts), service_op, signal, container_op, vm_op, manifest.
// The struct per kind, the variant of them and the readers and writers are
// all expanded from this table.
// ZORQ_ACTION_KIND_LIST(X) expands the rows alone, for code that does not look
// at the fields.
#define ZORQ_ACTION_NO_FIELDS(...)
// The field macro is variadic so that one macro can stand in for both F, with two arguments, and
// D, with three. It expands to nothing, so the AptRemove row arrives as X(AptRemove, apt_remove, )
// with an empty third argument, just as AptClean does in the full table. X therefore takes three
// parameters here as well. ZORQ_ACTION_KINDS may be defined further down because a macro body is
// expanded where it is used, not where it is written. In a D row the default may not contain a
// bare comma: braces do not protect it, and the preprocessor would split it into extra arguments.
#define ZORQ_ACTION_KIND_LIST(X) ZORQ_ACTION_KINDS(X, ZORQ_ACTION_NO_FIELDS, ZORQ_ACTION_NO_FIELDS)
// clang-format off
#define ZORQ_ACTION_KINDS(X, F, D) \
  X(AptUpdateIndex, apt_update_index, ) \
  X(AptInstall, apt_install, F(packages, texts)) \
  X(AptRemove, apt_remove, F(packages, texts) D(purge, boolean, false)) \
  X(AptReinstall, apt_reinstall, F(packages, texts)) \
  X(AptUpgrade, apt_upgrade, D(packages, texts, {})) \
  X(AptFullUpgrade, apt_full_upgrade, ) \
  X(AptDownloadOnly, apt_download_only, ) \
  X(AptAutoremove, apt_autoremove, D(purge, boolean, false)) \
  X(AptClean, apt_clean, ) \
  X(AptHold, apt_hold, F(package, text) F(hold, boolean)) \
  X(AptFixBroken, apt_fix_broken, ) \
  X(DpkgConfigure, dpkg_configure, ) \
  X(AddPpa, add_ppa, F(ppa, text)) \
  X(RemovePpa, remove_ppa, F(ppa, text)) \
  X(SetAutoUpdates, set_auto_updates, F(enabled, boolean) D(download, boolean, false) D(interval_days, u32, 1)) \
  X(SetUpdateSchedule, set_update_schedule, F(on_calendar, text)) \
  X(SnapInstall, snap_install, F(name, text) F(channel, opt_text) D(classic, boolean, false)) \
  X(SnapRemove, snap_remove, F(name, text) D(purge, boolean, false)) \
  X(SnapRefresh, snap_refresh, F(name, opt_text)) \
  X(SnapSwitch, snap_switch, F(name, text) F(channel, text)) \
  X(SnapRevert, snap_revert, F(name, text)) \
  X(SnapConnect, snap_connect, F(plug, text) F(slot, opt_text) F(connect, boolean)) \
  X(FlatpakInstall, flatpak_install, F(remote, text) F(app, text)) \
  X(FlatpakRemove, flatpak_remove, F(app, text) D(delete_data, boolean, false)) \
  X(FlatpakUpdate, flatpak_update, F(app, opt_text)) \
  X(FlatpakAddFlathub, flatpak_add_flathub, ) \
  X(FlatpakRemoteRemove, flatpak_remote_remove, F(remote, text)) \
  X(FlatpakOverride, flatpak_override, F(app, text) F(permission, text) F(allow, boolean)) \
  X(InstallFromManifest, install_from_manifest, F(manifest, manifest)) \
  X(LaunchApp, launch_app, F(desktop_id, text)) \
  X(Service, service, F(unit, text) F(op, service_op) D(user, boolean, false)) \
  X(ServiceRestartPolicy, service_restart_policy, F(unit, text) F(policy, text)) \
  X(ProcessSignal, process_signal, F(pid, u32) F(signal, signal) D(start_time, u64, 0)) \
  X(ProcessRenice, process_renice, F(pid, u32) F(nice, i32)) \
  X(AutostartToggle, autostart_toggle, F(file, text) F(enabled, boolean)) \
  X(AutostartAdd, autostart_add, F(desktop_id, text)) \
  X(AutostartRemove, autostart_remove, F(file, text)) \
  X(CronToggle, cron_toggle, F(line_no, usize) F(enabled, boolean)) \
  X(AutostartDelay, autostart_delay, F(file, text) F(seconds, u32)) \
  X(SetPowerProfile, set_power_profile, F(profile, text)) \
  X(SetGsetting, set_gsetting, F(key, text) F(value, text)) \
  X(SetLidAction, set_lid_action, F(on_battery, text) F(on_ac, text)) \
  X(ScheduleShutdown, schedule_shutdown, F(minutes, u32) F(reboot, boolean)) \
  X(CancelShutdown, cancel_shutdown, ) \
  X(PowerNow, power_now, F(op, text)) \
  X(TerminateSession, terminate_session, F(session, text)) \
  X(Mount, mount, F(device, text)) \
  X(Unmount, unmount, F(device, text)) \
  X(PowerOffDrive, power_off_drive, F(device, text)) \
  X(Fsck, fsck, F(device, text) F(repair, boolean)) \
  X(Format, format, F(device, text) F(fstype, text) D(label, text, {})) \
  X(PartitionCreate, partition_create, F(disk, text) F(start_mib, u64) F(end_mib, u64) F(fstype, text) F(new_table, opt_text)) \
  X(PartitionDelete, partition_delete, F(disk, text) F(number, u32)) \
  X(PartitionGrow, partition_grow, F(disk, text) F(number, u32) F(end_mib, u64)) \
  X(LuksClose, luks_close, F(mapper, text)) \
  X(SecureEraseDevice, secure_erase_device, F(device, text)) \
  X(DiskBenchmark, disk_benchmark, F(dir, text) F(size_mb, u64)) \
  X(SmartSelfTest, smart_self_test, F(device, text)) \
  X(FileCopy, file_copy, F(sources, texts) F(dest, text) D(overwrite, boolean, false)) \
  X(FileMove, file_move, F(sources, texts) F(dest, text) D(overwrite, boolean, false)) \
  X(FileRename, file_rename, F(path, text) F(new_name, text)) \
  X(BulkRename, bulk_rename, F(paths, texts) F(find, text) F(replace, text)) \
  X(FileTrash, file_trash, F(paths, texts)) \
  X(FileDelete, file_delete, F(paths, texts)) \
  X(FileShred, file_shred, F(paths, texts)) \
  X(Mkdir, mkdir, F(path, text)) \
  X(Chmod, chmod, F(path, text) F(mode, text) D(recursive, boolean, false)) \
  X(Chown, chown, F(path, text) F(owner, text) F(group, opt_text) D(recursive, boolean, false)) \
  X(Symlink, symlink, F(target, text) F(link, text)) \
  X(ArchiveCreate, archive_create, F(sources, texts) F(dest, text) F(format, text)) \
  X(ArchiveExtract, archive_extract, F(archive, text) F(dest, text)) \
  X(TrashRestore, trash_restore, F(ids, texts)) \
  X(TrashEmpty, trash_empty, ) \
  X(CleanupUser, cleanup_user, F(categories, texts)) \
  X(CleanupSystem, cleanup_system, F(categories, texts)) \
  X(WifiConnect, wifi_connect, F(ssid, text) F(password, opt_text)) \
  X(WifiRescan, wifi_rescan, ) \
  X(WifiRadio, wifi_radio, F(enabled, boolean)) \
  X(ConnUp, conn_up, F(uuid, text)) \
  X(ConnDown, conn_down, F(uuid, text)) \
  X(ConnDelete, conn_delete, F(uuid, text)) \
  X(ConnSetDns, conn_set_dns, F(uuid, text) F(servers, texts) D(ignore_auto, boolean, false)) \
  X(DeviceSet, device_set, F(iface, text) F(connected, boolean)) \
  X(UfwEnable, ufw_enable, F(enabled, boolean)) \
  X(UfwRule, ufw_rule, F(rule, text) F(port, text) F(proto, opt_text) F(from, opt_text)) \
  X(UfwDelete, ufw_delete, F(number, u32)) \
  X(UfwDefault, ufw_default, F(direction, text) F(policy, text)) \
  X(FwupdRefresh, fwupd_refresh, ) \
  X(FwupdUpdate, fwupd_update, F(device_id, text)) \
  X(ModuleLoad, module_load, F(module, text)) \
  X(ModuleUnload, module_unload, F(module, text)) \
  X(Docker, docker, F(id, text) F(op, container_op)) \
  X(Podman, podman, F(id, text) F(op, container_op)) \
  X(DockerImageRemove, docker_image_remove, F(id, text)) \
  X(DockerPrune, docker_prune, F(target, text)) \
  X(DockerVolumeRemove, docker_volume_remove, F(name, text)) \
  X(Compose, compose, F(dir, text) F(op, text)) \
  X(Vm, vm, F(name, text) F(op, vm_op)) \
  X(VmSnapshot, vm_snapshot, F(name, text) F(snapshot, text) F(op, text)) \
  X(BtPower, bt_power, F(on, boolean)) \
  X(BtScan, bt_scan, F(seconds, u32)) \
  X(BtDevice, bt_device, F(address, text) F(op, text)) \
  X(AudioDefault, audio_default, F(id, u32)) \
  X(AudioVolume, audio_volume, F(id, u32) F(percent, u32)) \
  X(AudioMute, audio_mute, F(id, u32) F(mute, boolean)) \
  X(PrinterJobCancel, printer_job_cancel, F(job, text)) \
  X(PrinterSet, printer_set, F(printer, text) F(enabled, boolean)) \
  X(PrinterTestPage, printer_test_page, F(printer, text)) \
  X(DisplayApply, display_apply, F(connector, text) F(mode_id, text) F(scale, f64) F(transform, u32)) \
  X(UserCreate, user_create, F(name, text) F(full_name, text) F(admin, boolean) F(password, opt_text)) \
  X(UserDelete, user_delete, F(name, text) F(remove_home, boolean)) \
  X(UserModify, user_modify, F(name, text) F(full_name, opt_text) F(shell, opt_text)) \
  X(UserLock, user_lock, F(name, text) F(locked, boolean)) \
  X(UserGroup, user_group, F(name, text) F(group, text) F(add, boolean)) \
  X(SetHostname, set_hostname, F(hostname, text)) \
  X(SetTimezone, set_timezone, F(timezone, text)) \
  X(SetNtp, set_ntp, F(enabled, boolean)) \
  X(SetLocale, set_locale, F(locale, text)) \
  X(OpenSettingsPanel, open_settings_panel, F(panel, text)) \
  X(BackupRun, backup_run, F(job_id, text)) \
  X(BackupVerify, backup_verify, F(job_id, text)) \
  X(BackupRestore, backup_restore, F(job_id, text) F(snapshot, text) D(paths, texts, {}) F(target, text)) \
  X(BackupPrune, backup_prune, F(job_id, text)) \
  X(SystemConfigBackup, system_config_backup, F(dest, text)) \
  X(TimeshiftCreate, timeshift_create, F(comment, text)) \
  X(Diagnostic, diagnostic, F(diag, text)) \
  X(DiagnosticBundle, diagnostic_bundle, F(dest, text)) \
  X(PrivilegedRead, privileged_read, F(what, text) F(arg, opt_text))
// clang-format on
