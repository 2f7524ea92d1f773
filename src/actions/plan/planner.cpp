#include "actions/plan/planner.hpp"

#include <fmt/format.h>

#include "actions/plan/arms.hpp"

namespace actions::plan {

core::AppResult<Plan> plan(const Action& a) { return plan(a, Machine{}); }

core::AppResult<Plan> plan(const Action& a, const Machine& m) {
  switch (a.kind_id()) {
    case Kind::AptUpdateIndex: return apt_update_index();
    case Kind::AptInstall: return apt_install(a.list("packages"), m);
    case Kind::AptRemove: return apt_remove(a.list("packages"), a.flag("purge"), false, m);
    case Kind::AptReinstall: return apt_remove(a.list("packages"), false, true, m);
    case Kind::AptUpgrade: return apt_upgrade(a.list("packages"), m);
    case Kind::AptFullUpgrade: return apt_full_upgrade(m);
    case Kind::AptDownloadOnly: return apt_download_only();
    case Kind::AptAutoremove: return apt_autoremove(a.flag("purge"), m);
    case Kind::AptClean: return apt_clean(m);
    case Kind::AptHold: return apt_hold(a.str("package"), a.flag("hold"));
    case Kind::AptFixBroken: return apt_fix_broken(m);
    case Kind::DpkgConfigure: return dpkg_configure();
    case Kind::AddPpa: return ppa(a.str("ppa"), true);
    case Kind::RemovePpa: return ppa(a.str("ppa"), false);
    case Kind::SetAutoUpdates: return set_auto_updates(a.flag("enabled"), a.flag("download"), a.u32("interval_days"));
    case Kind::SetUpdateSchedule: return set_update_schedule(a.str("on_calendar"));
    case Kind::Mount: return removable_media(MediaOp::Mount, a.str("device"));
    case Kind::Unmount: return removable_media(MediaOp::Unmount, a.str("device"));
    case Kind::PowerOffDrive: return removable_media(MediaOp::PowerOff, a.str("device"));
    case Kind::Fsck: return fsck(a.str("device"), a.flag("repair"));
    case Kind::Format: return format(a.str("device"), a.str("fstype"), a.str("label"));
    case Kind::PartitionCreate:
      return partition_create(a.str("disk"), a.u64("start_mib"), a.u64("end_mib"), a.str("fstype"), a.opt("new_table"));
    case Kind::PartitionDelete: return partition_delete(a.str("disk"), a.u32("number"));
    case Kind::PartitionGrow: return partition_grow(a.str("disk"), a.u32("number"), a.u64("end_mib"), m);
    case Kind::LuksClose: return luks_close(a.str("mapper"));
    case Kind::SecureEraseDevice: return secure_erase_device(a.str("device"), m);
    case Kind::DiskBenchmark: return disk_benchmark(a.str("dir"), a.u64("size_mb"));
    case Kind::SmartSelfTest: return smart_self_test(a.str("device"));
    default:
      return core::AppError::make(core::ErrorCode::NotAvailable, fmt::format("no planner for {}", a.kind()));
  }
}

}  // namespace actions::plan
