#pragma once
// The closed set of action kinds, in their fixed order. One row per kind: the
// variant name (the JSON kind name is its snake_case form) and its fields in
// declared order, each "name:type" with "=default" when it has one.
// Types: text, opt (optional text), bool, u32, u64, usize, i32, f64, list
// (list of texts), service_op, signal, container_op, vm_op, manifest.
// Defaults: "false", an integer, "[]" (empty list), "" (empty text, written
// as a bare "=").
// clang-format off
#define ZORQ_ACTION_KINDS(X) \
  X(AptUpdateIndex, "") \
  X(AptInstall, "packages:list") \
  X(AptRemove, "packages:list purge:bool=false") \
  X(AptReinstall, "packages:list") \
  X(AptUpgrade, "packages:list=[]") \
  X(AptFullUpgrade, "") \
  X(AptDownloadOnly, "") \
  X(AptAutoremove, "purge:bool=false") \
  X(AptClean, "") \
  X(AptHold, "package:text hold:bool") \
  X(AptFixBroken, "") \
  X(DpkgConfigure, "") \
  X(AddPpa, "ppa:text") \
  X(RemovePpa, "ppa:text") \
  X(SetAutoUpdates, "enabled:bool download:bool=false interval_days:u32=1") \
  X(SetUpdateSchedule, "on_calendar:text") \
  X(SnapInstall, "name:text channel:opt classic:bool=false") \
  X(SnapRemove, "name:text purge:bool=false") \
  X(SnapRefresh, "name:opt") \
  X(SnapSwitch, "name:text channel:text") \
  X(SnapRevert, "name:text") \
  X(SnapConnect, "plug:text slot:opt connect:bool") \
  X(FlatpakInstall, "remote:text app:text") \
  X(FlatpakRemove, "app:text delete_data:bool=false") \
  X(FlatpakUpdate, "app:opt") \
  X(FlatpakAddFlathub, "") \
  X(FlatpakRemoteRemove, "remote:text") \
  X(FlatpakOverride, "app:text permission:text allow:bool") \
  X(InstallFromManifest, "manifest:manifest") \
  X(LaunchApp, "desktop_id:text") \
  X(Service, "unit:text op:service_op user:bool=false") \
  X(ServiceRestartPolicy, "unit:text policy:text") \
  X(ProcessSignal, "pid:u32 signal:signal") \
  X(ProcessRenice, "pid:u32 nice:i32") \
  X(AutostartToggle, "file:text enabled:bool") \
  X(AutostartAdd, "desktop_id:text") \
  X(AutostartRemove, "file:text") \
  X(CronToggle, "line_no:usize enabled:bool") \
  X(AutostartDelay, "file:text seconds:u32") \
  X(SetPowerProfile, "profile:text") \
  X(SetGsetting, "key:text value:text") \
  X(SetLidAction, "on_battery:text on_ac:text") \
  X(ScheduleShutdown, "minutes:u32 reboot:bool") \
  X(CancelShutdown, "") \
  X(PowerNow, "op:text") \
  X(TerminateSession, "session:text") \
  X(Mount, "device:text") \
  X(Unmount, "device:text") \
  X(PowerOffDrive, "device:text") \
  X(Fsck, "device:text repair:bool") \
  X(Format, "device:text fstype:text label:text=") \
  X(PartitionCreate, "disk:text start_mib:u64 end_mib:u64 fstype:text new_table:opt") \
  X(PartitionDelete, "disk:text number:u32") \
  X(PartitionGrow, "disk:text number:u32 end_mib:u64") \
  X(LuksClose, "mapper:text") \
  X(SecureEraseDevice, "device:text") \
  X(DiskBenchmark, "dir:text size_mb:u64") \
  X(SmartSelfTest, "device:text") \
  X(FileCopy, "sources:list dest:text overwrite:bool=false") \
  X(FileMove, "sources:list dest:text overwrite:bool=false") \
  X(FileRename, "path:text new_name:text") \
  X(BulkRename, "paths:list find:text replace:text") \
  X(FileTrash, "paths:list") \
  X(FileDelete, "paths:list") \
  X(FileShred, "paths:list") \
  X(Mkdir, "path:text") \
  X(Chmod, "path:text mode:text recursive:bool=false") \
  X(Chown, "path:text owner:text group:opt recursive:bool=false") \
  X(Symlink, "target:text link:text") \
  X(ArchiveCreate, "sources:list dest:text format:text") \
  X(ArchiveExtract, "archive:text dest:text") \
  X(TrashRestore, "ids:list") \
  X(TrashEmpty, "") \
  X(CleanupUser, "categories:list") \
  X(CleanupSystem, "categories:list") \
  X(WifiConnect, "ssid:text password:opt") \
  X(WifiRescan, "") \
  X(WifiRadio, "enabled:bool") \
  X(ConnUp, "uuid:text") \
  X(ConnDown, "uuid:text") \
  X(ConnDelete, "uuid:text") \
  X(ConnSetDns, "uuid:text servers:list ignore_auto:bool=false") \
  X(DeviceSet, "iface:text connected:bool") \
  X(UfwEnable, "enabled:bool") \
  X(UfwRule, "rule:text port:text proto:opt from:opt") \
  X(UfwDelete, "number:u32") \
  X(UfwDefault, "direction:text policy:text") \
  X(FwupdRefresh, "") \
  X(FwupdUpdate, "device_id:text") \
  X(ModuleLoad, "module:text") \
  X(ModuleUnload, "module:text") \
  X(Docker, "id:text op:container_op") \
  X(Podman, "id:text op:container_op") \
  X(DockerImageRemove, "id:text") \
  X(DockerPrune, "target:text") \
  X(DockerVolumeRemove, "name:text") \
  X(Compose, "dir:text op:text") \
  X(Vm, "name:text op:vm_op") \
  X(VmSnapshot, "name:text snapshot:text op:text") \
  X(BtPower, "on:bool") \
  X(BtScan, "seconds:u32") \
  X(BtDevice, "address:text op:text") \
  X(AudioDefault, "id:u32") \
  X(AudioVolume, "id:u32 percent:u32") \
  X(AudioMute, "id:u32 mute:bool") \
  X(PrinterJobCancel, "job:text") \
  X(PrinterSet, "printer:text enabled:bool") \
  X(PrinterTestPage, "printer:text") \
  X(DisplayApply, "connector:text mode_id:text scale:f64 transform:u32") \
  X(UserCreate, "name:text full_name:text admin:bool password:opt") \
  X(UserDelete, "name:text remove_home:bool") \
  X(UserModify, "name:text full_name:opt shell:opt") \
  X(UserLock, "name:text locked:bool") \
  X(UserGroup, "name:text group:text add:bool") \
  X(SetHostname, "hostname:text") \
  X(SetTimezone, "timezone:text") \
  X(SetNtp, "enabled:bool") \
  X(SetLocale, "locale:text") \
  X(OpenSettingsPanel, "panel:text") \
  X(BackupRun, "job_id:text") \
  X(BackupVerify, "job_id:text") \
  X(BackupRestore, "job_id:text snapshot:text paths:list=[] target:text") \
  X(BackupPrune, "job_id:text") \
  X(SystemConfigBackup, "dest:text") \
  X(TimeshiftCreate, "comment:text") \
  X(Diagnostic, "diag:text") \
  X(DiagnosticBundle, "dest:text") \
  X(PrivilegedRead, "what:text arg:opt")
// clang-format on
