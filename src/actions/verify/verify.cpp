/*
 * Records the state an action is about to change and, once it has run, judges whether the system
 * now shows what was asked. before_snapshot has to run first; its JSON object comes back to
 * verify, whose checks read the same keys. check picks one arm per action kind, and kinds without
 * a probe go to default_rule, which uses the verdict in the executor's result. verify fills in the
 * after-state where a check set none. In both visits the arms must cover each kind exactly once,
 * or the build breaks.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <variant>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "modules/software/apt_sim.hpp"
#include "core/util/plural.hpp"
#include "actions/verify.hpp"
#include "actions/verify/checks.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/power/settings.hpp"
#include "modules/containers/engine.hpp"
#include "modules/cleanup/categories.hpp"
#include "actions/native/cleanup_run.hpp"
#include "modules/files/desk.hpp"
#include "modules/mod.hpp"
#include "modules/network/nmcli.hpp"
#include "modules/processes/readers.hpp"
#include "modules/services/autostart.hpp"
#include "modules/software/snaps.hpp"
#include "modules/updates/upgradable.hpp"
#include "modules/users/accounts.hpp"

namespace actions::verify {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAptArchives = "/var/cache/apt/archives";

// Keeps a command that did not run apart from one that exited with an error, so not_checked can
// say which it was; a plain text would merge both into the empty one.
struct Probe {
  bool ran = false;  // started and exited
  int code = -1;
  std::string out;
  bool ok() const { return ran && code == 0; }
};

// The output is kept even when the exit code is not zero, because the dpkg audit prints its
// findings with code 1. An error from exec::run leaves the defaults, ran false and code -1.
Probe probe(std::string_view program, const std::vector<std::string>& args) {
  Probe p;
  auto r = core::exec::run(program, args, 30s);
  if (!r) return p;
  p.ran = true;
  p.code = r->code;
  p.out = std::move(r->out);
  return p;
}

// The trimmed standard output of a run that succeeded; empty otherwise.
std::string trimmed(std::string_view program, const std::vector<std::string>& args) {
  Probe p = probe(program, args);
  return p.ok() ? core::util::trim(p.out) : std::string();
}

// What a probe that did not succeed leaves the check with.
Verification not_checked(std::string_view program, const Probe& p) {
  return Verification::unverifiable(p.ran ? fmt::format("Could not check: {} exited with code {}", program, p.code)
                                          : fmt::format("Could not check: {} did not run", program));
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + texts[i];
  return out;
}

// Accepts just JSON numbers stored as unsigned, and gives 0 for a missing snapshot, a missing key
// or another type. Values that before_snapshot writes for this reader therefore have to be
// unsigned; a signed 12 would read as 0.
uint64_t before_u64(const std::optional<core::json>& before, const char* key) {
  if (!before || !before->is_object()) return 0;
  auto it = before->find(key);
  return it != before->end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// Follows symbolic links, so a link whose target is gone counts as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}
// Looks at the link itself: a dangling link still counts as present, which the deletion checks
// need, since the entry is still in its folder.
bool path_or_link_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Cuts a version pin: curl=8.5 gives curl, and an entry without = stays whole, as substr accepts
// npos as a length.
std::string name_part(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The executor's own verdict, when it gave one.
Verification default_rule(const core::json& result) {
  // A verdict in the result is adopted as it is; one that cannot be read back gives "Completed"
  // without proof, and a result without one gets the general text below.
  if (result.is_object()) {
    auto it = result.find("verification");
    if (it != result.end()) {
      auto v = Verification::deserialize_value(*it);
      if (v) return std::move(v).value();
      return Verification::unverifiable("Completed");
    }
  }
  Verification v =
      Verification::unverifiable("Command completed successfully; no independent state probe exists for this operation");
  return v;
}

// ---- packages ----

Verification lists_check() {
  auto t = updates::lists_refreshed_at(core::host());
  const auto now = static_cast<uint64_t>(std::time(nullptr));
  // Both times are unsigned seconds. A refresh time later than now counts as not fresh, and after
  // that test the subtraction cannot wrap. An age of 599 seconds passes, 600 does not.
  bool fresh = t && *t <= now && now - *t < 600;
  return Verification::pick(fresh, "Package lists refreshed", "Package lists were not updated");
}

Verification installed_check(const std::vector<std::string>& packages) {
  std::vector<std::string> missing;
  // ii means wanted and fully installed; an unpacked or half-configured package has another second
  // letter and is listed as missing, with its version pin if it had one.
  for (const auto& p : packages)
    if (!package_status(name_part(p)).starts_with("ii")) missing.push_back(p);
  if (missing.empty()) return Verification::verified(fmt::format("Installed: {}", joined(installed_versions(packages))));
  return Verification::failed(fmt::format("Not installed afterwards: {}", list_notation(missing)));
}

Verification removed_check(const AptRemove& a) {
  std::vector<std::string> present;
  for (const auto& p : a.packages) {
    // ii is still installed. rc means removed with its configuration files left, which is the goal
    // of a plain removal but not of a purge.
    std::string s = package_status(p);
    if (s.starts_with("ii") || (a.purge && s.starts_with("rc"))) present.push_back(p);
  }
  return Verification::pick(present.empty(), fmt::format("{} removed", joined(a.packages)),
                            fmt::format("Still present: {}", list_notation(present)));
}

// Named packages are judged by name: each has to be off the upgradable list. An upgrade of
// everything is judged by count against the snapshot's "upgradable" number, and there the full
// flag decides whether leftovers are a failure.
Verification upgrade_check(const std::vector<std::string>& packages, bool full,
                           const std::optional<core::json>& before) {
  // apt-get that cannot tell what is left (the lock still held) is no
  // "up to date".
  auto left = updates::upgradable_known(core::host());
  if (!left) {
    const auto& e = left.error();
    return Verification::unverifiable(fmt::format("Could not check for remaining upgrades: {}{}", e.message,
                                                  e.detail ? ": " + e.detail->substr(0, e.detail->find('\n')) : ""));
  }
  if (!packages.empty()) {
    auto changes = version_changes(packages, before);
    auto names = updates::record_names(*left);
    std::vector<std::string> still;
    for (const auto& p : packages)
      if (std::find(names.begin(), names.end(), p) != names.end()) still.push_back(p);
    // A package at its newest version from the start gives no change and still passes, with its
    // own text.
    return Verification::pick(still.empty(), changes.empty() ? "No newer version was available" : joined(changes),
                              fmt::format("Still upgradable: {}", list_notation(still)));
  }
  uint64_t r = left->size();
  uint64_t b = before_u64(before, "upgradable");
  if (r == 0) return Verification::verified(fmt::format("All packages up to date ({} upgraded)", b));
  // An ordinary upgrade may hold packages back, so leftovers still pass: 12 before and 3 now give
  // "9 of 12 upgraded; 3 remain". If the list grew, say from 3 to 5, the subtraction is skipped
  // and 0 is shown.
  if (!full)
    return Verification::verified(fmt::format(
        "{} of {} upgraded; {} remain kept back (need full upgrade or are phased)", r > b ? 0 : b - r, b, r));
  return Verification::failed(fmt::format("{} still upgradable", core::util::count_of(r, "package")));
}

// Two views have to agree: dpkg's audit prints nothing, and apt-get check finds the dependencies
// in order and exits with 0.
Verification consistency_check() {
  Probe audit_run = probe("dpkg", {"--audit"});
  // A check command: 1 is "problems found", printed; 2 and above are failures.
  if (!audit_run.ran || audit_run.code > 1) return not_checked("dpkg", audit_run);
  std::string audit = core::util::trim(audit_run.out);
  // The option makes apt-get go without its lock files, so another package run holding them does
  // not fail this check.
  bool check = probe("apt-get", {"check", "-q", "-o", "Debug::NoLocking=1"}).ok();
  return Verification::pick(audit.empty() && check, "Package database is consistent",
                            fmt::format("Problems remain: {}", core::exec::truncate(audit, 300)));
}

// ---- services ----

Verification service_check(const Service& a) {
  auto active = [&] { return systemctl_show(a.unit, a.user, "ActiveState"); };
  // Polls for up to 5 seconds, as a unit may still be changing state when systemctl returns. A
  // restart may pass while still activating, but a start has to reach active. For a stop, failed
  // counts too: the unit no longer runs.
  auto settled = [&](bool want_active) {
    return wait_until(5000ms, [&] {
      std::string s = active();
      if (want_active) return s == "active" || (a.op == ServiceOp::Restart && s == "activating");
      return s == "inactive" || s == "failed";
    });
  };
  Verification v;
  switch (a.op) {
    case ServiceOp::Start:
    case ServiceOp::Restart:
    case ServiceOp::Reload:
    case ServiceOp::Stop: {
      bool want_active = a.op != ServiceOp::Stop;
      bool ok = settled(want_active);
      std::string s = active();
      v = Verification::pick(ok, fmt::format("{} is {}", a.unit, s),
                             fmt::format("{} is {} (expected {})", a.unit, s, want_active ? "active" : "inactive"));
      break;
    }
    case ServiceOp::Enable:
    case ServiceOp::Disable:
    case ServiceOp::Mask: {
      std::string s = systemctl_show(a.unit, a.user, "UnitFileState");
      const char* want = a.op == ServiceOp::Enable ? "enabled" : a.op == ServiceOp::Disable ? "disabled" : "masked";
      // A static unit has no install section and reports static instead of disabled, so Disable
      // accepts both.
      bool ok = s == want || (a.op == ServiceOp::Disable && s == "static");
      v = Verification::pick(ok, fmt::format("{} is {}", a.unit, s), fmt::format("{} is {} (expected {})", a.unit, s, want));
      break;
    }
    case ServiceOp::Unmask: {
      std::string s = systemctl_show(a.unit, a.user, "UnitFileState");
      // The state after unmasking depends on the unit, so anything but masked passes.
      v = Verification::pick(s != "masked", fmt::format("{} is {}", a.unit, s), "still masked");
      break;
    }
    case ServiceOp::ResetFailed: {
      std::string s = active();
      v = Verification::pick(s != "failed", fmt::format("{} state: {}", a.unit, s), "still failed");
      break;
    }
  }
  // The same keys as in the snapshot of a Service, so before and after can be set side by side.
  core::json after = core::json::object();
  after["active"] = active();
  after["enabled"] = systemctl_show(a.unit, a.user, "UnitFileState");
  v.after = core::JsonBox(std::move(after));
  return v;
}

// ---- processes ----

Verification signal_check(const ProcessSignal& a) {
  // Each signal has its own proof: Term and Kill wait for the process to exit, Stop and Cont for
  // its state letter to change, and Hup takes a single look. The waits last at most 4, 3 and 2
  // seconds and end as soon as the goal is reached.
  const uint32_t pid = a.pid;
  auto state = [&] { return processes::state_of(core::host(), pid); };
  switch (a.signal) {
    case Signal::Term:
      return Verification::pick(wait_until(4000ms, [&] { return process_exited(pid); }),
                                fmt::format("Process {} exited", pid),
                                fmt::format("Process {} is still running; it may be ignoring SIGTERM. Use Force kill if needed.", pid));
    case Signal::Kill:
      return Verification::pick(wait_until(3000ms, [&] { return process_exited(pid); }),
                                fmt::format("Process {} terminated", pid),
                                "Process still present (may be in uninterruptible I/O)");
    case Signal::Stop:
      // An absent state does not equal T, so a process that is gone does not pass as paused.
      return Verification::pick(wait_until(2000ms, [&] { return state() == std::optional<std::string>("T"); }),
                                "Process paused", "Process not paused");
    case Signal::Cont:
      return Verification::pick(wait_until(2000ms, [&] {
                                  auto s = state();
                                  return !s || *s != "T";
                                }),
                                "Process resumed", "Process still stopped");
    case Signal::Hup:
      // Many daemons take SIGHUP as a request to reload, so here staying alive is the success.
      return Verification::pick(!process_exited(pid), "Signal delivered; process still running",
                                "Process exited after SIGHUP");
  }
  return Verification::unverifiable("Completed");
}

Verification renice_check(const ProcessRenice& a) {
  auto n = processes::nice_of(core::host(), a.pid);
  // The snapshot's old value is not consulted: the nice value has to equal the one asked for. A
  // process without one fails with "Nice is None".
  return Verification::pick(n && *n == a.nice, fmt::format("Nice is now {}", a.nice),
                            n ? fmt::format("Nice is Some({})", *n) : std::string("Nice is None"));
}

// ---- files ----

template <class Paths>
Verification removed_paths(const Paths& paths) {
  std::vector<std::string> left;
  for (const auto& p : paths)
    if (path_or_link_exists(p)) left.push_back(p);
  return Verification::pick(left.empty(), fmt::format("{} removed", core::util::count_of(paths.size(), "item")),
                            fmt::format("Still present: {}", list_notation(left)));
}

Verification copy_check(const FileCopy& a) {
  // Each source is expected in dest under its own last name: /a/b.txt copied to /d is looked for
  // at /d/b.txt. Contents are not compared.
  std::vector<std::string> missing;
  for (const auto& s : a.sources)
    if (!path_exists(fs::path(a.dest) / fs::path(s).filename())) missing.push_back(s);
  return Verification::pick(missing.empty(), fmt::format("{} present at destination", core::util::count_of(a.sources.size(), "item")),
                            fmt::format("Missing at destination: {}", list_notation(missing)));
}

Verification move_check(const FileMove& a) {
  // A move needs both halves: the source gone and the item at the destination. A source left
  // behind after its copy arrived is reported as not moved.
  std::vector<std::string> bad;
  for (const auto& s : a.sources)
    if (path_exists(s) || !path_exists(fs::path(a.dest) / fs::path(s).filename())) bad.push_back(s);
  return Verification::pick(bad.empty(), "All items moved", fmt::format("Not moved: {}", list_notation(bad)));
}

Verification chmod_check(const Chmod& a) {
  struct stat st{};
  // The mask keeps the nine permission bits plus set-uid, set-gid and sticky, and drops the file
  // type: st_mode 0100644 gives 644. A failed stat gives 0, shown as "Mode is 0".
  uint32_t bits = ::stat(a.path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  std::string text = fmt::format("Mode is {:o}", bits);
  return Verification::pick(mode_matches(bits, a.mode), text, text);
}

Verification chown_check(const Chown& a) {
  struct stat st{};
  // 4294967295 is -1 as a uid, which chown reserves for leaving the owner as it is, so it stands
  // here for a stat that failed. An unknown owner name fails the check as well.
  uint32_t uid = ::stat(a.path.c_str(), &st) == 0 ? st.st_uid : 4294967295u;
  auto user = users::find_user(a.owner, core::host());
  return Verification::pick(user && user->uid == uid, fmt::format("Owner is {}", a.owner),
                            fmt::format("Owner uid is {}", uid));
}

// ---- storage ----

Verification format_check(const Format& a) {
  std::string f = lsblk_field(a.device, "FSTYPE");
  // lsblk reports FAT under the kernel driver's name, so fat32 has to be looked for as vfat.
  std::string want = a.fstype == "fat32" ? "vfat" : a.fstype;
  return Verification::pick(f == want, fmt::format("{} now has {}", a.device, f), fmt::format("Filesystem is '{}'", f));
}

// ---- network and firewall ----

std::string dns_of(const std::string& uuid) {
  return trimmed("nmcli", {"-g", "ipv4.dns", "connection", "show", "uuid", uuid});
}

// One command for before and after, because ufw_changed compares the two outputs as whole texts.
Probe ufw_numbered() { return probe("ufw", {"status", "numbered"}); }

std::string before_text(const std::optional<core::json>& before, const char* key) {
  if (!before || !before->is_object()) return {};
  auto it = before->find(key);
  return it != before->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With always set, the check passes whether or not the listing moved, and just the wording
// differs. UfwDefault needs this: the numbered listing does not show the default policies.
Verification ufw_changed(const std::optional<core::json>& before, bool always) {
  Probe numbered = ufw_numbered();
  if (!numbered.ok()) return not_checked("ufw", numbered);
  const std::string& n = numbered.out;
  // An identical listing means no rule was added or removed, as when the rule was there already.
  bool changed = n != before_text(before, "status");
  const char* yes = "Firewall rules changed";
  const char* no = "Rule set unchanged (rule may already exist)";
  Verification v = always ? Verification::verified(changed ? yes : no) : Verification::pick(changed, yes, no);
  core::json after = core::json::object();
  after["status"] = n;
  v.after = core::JsonBox(std::move(after));
  return v;
}

Verification cleanup_check(const std::vector<std::string>& categories, const std::optional<core::json>& before) {
  const uint64_t e = before_u64(before, "bytes"), r = cleanup_remaining(categories);
  // 500 bytes before and 120 left give 380 freed. If more is left than was found before, the
  // result is 0 instead of a wrapped unsigned number.
  const uint64_t f = r > e ? 0 : e - r;
  // Passes whatever was freed: the text carries the measurement, since files in use may rightly
  // stay.
  Verification v = Verification::verified(fmt::format(
      "Measured space recovered: {} (estimated {} before; {} remains, e.g. files in use or newer than the age "
      "threshold)",
      modules::fmt_bytes(f), modules::fmt_bytes(e), modules::fmt_bytes(r)));
  v.after = core::JsonBox(core::json{{"estimated", e}, {"freed", f}, {"remaining", r}});
  return v;
}

// One overload per kind in the list, each leaving the kind to the default rule.
template <class K>
struct UncheckedKind {
  // std::nullopt converts to either optional type, so the same arm serves the visit for verdicts
  // and the one for snapshots.
  std::nullopt_t operator()(const K&) const { return std::nullopt; }
};
// Inherits one call operator per kind; the using line brings them all into one overload set,
// without which the call would be ambiguous between the bases.
template <class... K>
struct Unchecked : UncheckedKind<K>... {
  using UncheckedKind<K>::operator()...;
};

// The kinds whose result alone tells whether they worked.
using DefaultRule =
    Unchecked<AptDownloadOnly, AddPpa, RemovePpa, SetUpdateSchedule, SnapRefresh, SnapRevert, SnapConnect,
              FlatpakUpdate, FlatpakAddFlathub, FlatpakRemoteRemove, FlatpakOverride, InstallFromManifest, LaunchApp,
              ServiceRestartPolicy, AutostartAdd, AutostartRemove, CronToggle, AutostartDelay, SetLidAction, PowerNow,
              TerminateSession, PartitionCreate, PartitionDelete, PartitionGrow, LuksClose, SecureEraseDevice,
              DiskBenchmark, SmartSelfTest, BulkRename, ArchiveExtract, TrashRestore, WifiRescan, FwupdRefresh,
              FwupdUpdate, DockerImageRemove, Compose, Vm, VmSnapshot, BtScan, AudioDefault, PrinterJobCancel,
              PrinterSet, PrinterTestPage, DisplayApply, UserModify, SetLocale, OpenSettingsPanel, BackupRun,
              BackupVerify, BackupRestore, BackupPrune, SystemConfigBackup, TimeshiftCreate, Diagnostic,
              DiagnosticBundle, PrivilegedRead>;

// The kinds whose verification needs nothing from before the change.
template <class... K>
struct Unsnapshotted : UncheckedKind<K>... {
  using UncheckedKind<K>::operator()...;
};
using NoSnapshot = Unsnapshotted<
    AptUpdateIndex, AptDownloadOnly, AptAutoremove, AptHold, AptFixBroken, DpkgConfigure, AddPpa, RemovePpa,
    SetAutoUpdates, SetUpdateSchedule, SnapInstall, SnapRemove, SnapRefresh, SnapSwitch, SnapRevert, SnapConnect,
    FlatpakInstall, FlatpakRemove, FlatpakUpdate, FlatpakAddFlathub, FlatpakRemoteRemove, FlatpakOverride,
    InstallFromManifest, LaunchApp, ServiceRestartPolicy, ProcessSignal, AutostartToggle, AutostartAdd, AutostartRemove,
    CronToggle, AutostartDelay, SetGsetting, SetLidAction, ScheduleShutdown, CancelShutdown, PowerNow, TerminateSession,
    Mount, Unmount, PowerOffDrive, Fsck, Format, PartitionCreate, PartitionDelete, PartitionGrow, LuksClose,
    SecureEraseDevice, DiskBenchmark, SmartSelfTest, FileCopy, FileMove, FileRename, BulkRename, FileTrash, FileDelete,
    FileShred, Mkdir, Chmod, Chown, Symlink, ArchiveCreate, ArchiveExtract, TrashRestore, WifiConnect, WifiRescan,
    WifiRadio, ConnUp, ConnDown, ConnDelete, DeviceSet, FwupdRefresh, FwupdUpdate, ModuleLoad, ModuleUnload, Docker,
    Podman, DockerImageRemove, DockerVolumeRemove, Compose, Vm, VmSnapshot, BtPower, BtScan, BtDevice, AudioDefault,
    AudioVolume, AudioMute, PrinterJobCancel, PrinterSet, PrinterTestPage, DisplayApply, UserCreate, UserDelete,
    UserModify, UserLock, UserGroup, SetTimezone, SetNtp, SetLocale, OpenSettingsPanel, BackupRun, BackupVerify,
    BackupRestore, BackupPrune, SystemConfigBackup, TimeshiftCreate, Diagnostic, DiagnosticBundle, PrivilegedRead>;

// The check of a kind, or nothing for the kinds under the default rule.
std::optional<Verification> check(const Action& action, const std::optional<core::json>& before) {
  // No catch-all: a kind with neither a check nor a place in DefaultRule does not compile.
  const Overloaded arms{
      [&](const AptUpdateIndex&) { return lists_check(); },
      [&](const AptInstall& a) { return installed_check(a.packages); },
      [&](const AptReinstall& a) { return installed_check(a.packages); },
      [&](const AptRemove& a) { return removed_check(a); },
      [&](const AptUpgrade& a) { return upgrade_check(a.packages, false, before); },
      [&](const AptFullUpgrade&) { return upgrade_check({}, true, before); },
      [&](const AptAutoremove&) {
        auto removed = plan::apt_preview(core::host(), {"autoremove"}).removed;
        return Verification::pick(removed.empty(), "No unused dependencies remain",
                                  fmt::format("Still removable: {}", list_notation(removed)));
      },
      [&](const AptClean&) {
        uint64_t s = modules::dir_size(kAptArchives);
        uint64_t b = before_u64(before, "bytes");
        // Under 1,000,000 bytes counts as empty, because apt leaves small items such as its lock
        // file there. With 300,000,000 before and 4,096 now, the text reports 299,995,904 bytes as
        // freed.
        return Verification::pick(s < 1'000'000, fmt::format("Freed {}", modules::fmt_bytes(b > s ? b - s : 0)),
                                  "Cache not empty");
      },
      [&](const AptHold& a) {
        bool held = false;
        Probe shown = probe("apt-mark", {"showhold"});
        if (!shown.ok()) return not_checked("apt-mark", shown);
        // apt-mark prints one held package per line. The flag has to match the asked direction, so
        // holding and releasing share this check.
        for (auto line : core::util::split_lines(shown.out))
          if (core::util::trim_view(line) == a.package) held = true;
        return Verification::pick(held == a.hold, fmt::format("{} is {}held", a.package, a.hold ? "" : "no longer "),
                                  "Hold state unchanged");
      },
      [&](const AptFixBroken&) { return consistency_check(); },
      [&](const DpkgConfigure&) { return consistency_check(); },
      [&](const SetAutoUpdates& a) {
        std::string text = core::util::read_file("/etc/apt/apt.conf.d/20auto-upgrades").value_or("");
        std::string needle = a.enabled ? "Unattended-Upgrade \"" : "Unattended-Upgrade \"0";
        return Verification::pick(text.find(needle) != std::string::npos, "Policy file written",
                                  "Policy file not as expected");
      },
      [&](const SnapInstall& a) {
        return Verification::pick(software::snap_installed(core::host(), a.name), fmt::format("{} installed", a.name),
                                  fmt::format("{} not installed", a.name));
      },
      [&](const SnapRemove& a) {
        return Verification::pick(!software::snap_installed(core::host(), a.name), fmt::format("{} removed", a.name),
                                  fmt::format("{} still installed", a.name));
      },
      [&](const SnapSwitch& a) {
        std::string t = software::snap_tracking_channel(core::host(), a.name).value_or("");
        std::string text = fmt::format("Tracking {}", t);
        // snap tracks a channel with its track in front, so edge asked for matches latest/edge.
        return Verification::pick(t.ends_with(a.channel), text, text);
      },
      [&](const FlatpakInstall& a) {
        // flatpak info exits with an error for an app that is not installed, so the exit code is
        // the answer.
        return Verification::pick(probe("flatpak", {"info", a.app}).ok(), fmt::format("{} installed", a.app),
                                  "Not installed");
      },
      [&](const FlatpakRemove& a) {
        return Verification::pick(!probe("flatpak", {"info", a.app}).ok(), fmt::format("{} removed", a.app),
                                  "Still installed");
      },
      [&](const Service& a) { return service_check(a); },
      [&](const ProcessSignal& a) { return signal_check(a); },
      [&](const ProcessRenice& a) { return renice_check(a); },
      [&](const AutostartToggle& a) {
        return Verification::pick(services::autostart_enabled(core::host(), a.file) == a.enabled,
                                  "Startup entry updated", "Startup entry unchanged");
      },
      [&](const SetPowerProfile& a) {
        std::string p = trimmed("powerprofilesctl", {"get"});
        std::string text = fmt::format("Active profile: {}", p);
        return Verification::pick(p == a.profile, text, text);
      },
      [&](const SetGsetting& a) {
        // Planning refuses an unknown id, so the lookup only fails for a forged action.
        auto setting = power::gsettings_key(a.key);
        std::string g = setting ? trimmed("gsettings", {"get", std::string(setting->schema), std::string(setting->key)})
                                : std::string();
        std::string text = fmt::format("{} = {}", setting ? setting->key : std::string_view(a.key), g);
        // Both sides are normalized: gsettings prints 'dark' with quotes and uint32 300 with its
        // type, while the asked value may come as plain dark or 300.
        return Verification::pick(setting && normalize_gsetting(g) == normalize_gsetting(a.value), text, text);
      },
      [&](const ScheduleShutdown&) {
        return Verification::pick(path_exists("/run/systemd/shutdown/scheduled"), "Shutdown scheduled",
                                  "No schedule found");
      },
      [&](const CancelShutdown&) {
        return Verification::pick(!path_exists("/run/systemd/shutdown/scheduled"), "No shutdown scheduled",
                                  "A shutdown is still scheduled");
      },
      [&](const Mount& a) {
        std::string m = lsblk_field(a.device, "MOUNTPOINTS");
        // A device can be mounted in several places: one is enough here, while Unmount needs the
        // list to be empty.
        return Verification::pick(!m.empty(), fmt::format("Mounted at {}", m), "Not mounted");
      },
      [&](const Unmount& a) {
        std::string m = lsblk_field(a.device, "MOUNTPOINTS");
        return Verification::pick(m.empty(), "Unmounted", fmt::format("Still mounted at {}", m));
      },
      [&](const PowerOffDrive& a) {
        // Polls for up to 4 seconds, as the device node can outlast the command for a moment.
        return Verification::pick(wait_gone(a.device), "Drive powered off and can be unplugged",
                                  "Device still present");
      },
      [&](const Fsck&) { return Verification::unverifiable("Checker exit status reported above"); },
      [&](const Format& a) { return format_check(a); },
      [&](const FileCopy& a) { return copy_check(a); },
      [&](const FileMove& a) { return move_check(a); },
      [&](const FileRename& a) {
        fs::path n = fs::path(a.path).parent_path() / a.new_name;
        return Verification::pick(path_exists(n) && !path_exists(a.path), "Renamed", "Rename not reflected");
      },
      [&](const FileTrash& a) { return removed_paths(a.paths); },
      [&](const TrashEmpty&) {
        const auto [items, bytes] = files::trash_summary(core::host());
        const uint64_t b = before_u64(before, "bytes");
        return Verification::pick(items == 0,
                                  fmt::format("Trash empty; freed {}", modules::fmt_bytes(b > bytes ? b - bytes : 0)),
                                  fmt::format("{} remain", core::util::count_of(items, "item")));
      },
      [&](const CleanupUser& a) { return cleanup_check(a.categories, before); },
      [&](const CleanupSystem& a) { return cleanup_check(a.categories, before); },
      [&](const FileDelete& a) { return removed_paths(a.paths); },
      [&](const FileShred& a) { return removed_paths(a.paths); },
      [&](const Mkdir& a) {
        std::error_code ec;
        return Verification::pick(fs::is_directory(a.path, ec), "Folder created", "Folder missing");
      },
      [&](const Chmod& a) { return chmod_check(a); },
      [&](const Chown& a) { return chown_check(a); },
      [&](const Symlink& a) {
        std::error_code ec;
        fs::path t = fs::read_symlink(a.link, ec);
        // Compares the target text stored in the link without resolving it, so a link to a path
        // that does not exist yet passes.
        return Verification::pick(!ec && t.native() == a.target, "Link created", "Link missing");
      },
      [&](const ArchiveCreate& a) {
        std::error_code ec;
        auto size = fs::file_size(a.dest, ec);
        // file_size returns the largest uintmax_t value on error, so ec is tested first. Both
        // texts are built before pick is called, so the size in the first one needs its own guard.
        return Verification::pick(!ec && size > 0, fmt::format("Archive {} written", modules::fmt_bytes(ec ? 0 : size)),
                                  "Archive missing");
      },
      [&](const WifiConnect& a) {
        auto in_use = network::active_ssid(core::host());
        return Verification::pick(std::find(in_use.begin(), in_use.end(), a.ssid) != in_use.end(),
                                  fmt::format("Connected to {}", a.ssid), "Not connected");
      },
      [&](const ConnUp& a) {
        // Activation may go on after the command, through steps such as address setup, so it gets
        // up to 8 seconds. ConnDown is probed once.
        return Verification::pick(wait_until(8000ms, [&] { return network::connection_active(core::host(), a.uuid); }),
                                  "Connection active", "Connection not active");
      },
      [&](const ConnDown& a) {
        return Verification::pick(!network::connection_active(core::host(), a.uuid), "Connection inactive",
                                  "Connection still active");
      },
      [&](const ConnDelete& a) {
        return Verification::pick(!network::connection_name(core::host(), a.uuid), "Profile deleted",
                                  "Profile still exists");
      },
      [&](const WifiRadio& a) {
        Probe radio = probe("nmcli", {"radio", "wifi"});
        if (!radio.ok()) return not_checked("nmcli", radio);
        std::string w = core::util::trim(radio.out);
        std::string text = fmt::format("Wi-Fi radio {}", w);
        return Verification::pick((w == "enabled") == a.enabled, text, text);
      },
      [&](const ConnSetDns& a) {
        std::string d = dns_of(a.uuid);
        std::replace(d.begin(), d.end(), ',', ' ');
        // The probe reads the IPv4 property alone, so a server text without a dot, as an IPv6
        // address has, is passed over. An empty server list passes at once, which is what a return
        // to automatic DNS gives.
        bool ok = std::all_of(a.servers.begin(), a.servers.end(), [&](const std::string& s) {
          return s.find('.') == std::string::npos || d.find(s) != std::string::npos;
        });
        return Verification::pick(ok, fmt::format("DNS now: {}", d.empty() ? "automatic" : d),
                                  fmt::format("DNS is {}", d));
      },
      [&](const DeviceSet& a) {
        Probe shown = probe("nmcli", {"-g", "GENERAL.STATE", "device", "show", a.iface});
        if (!shown.ok()) return not_checked("nmcli", shown);
        const std::string& s = shown.out;
        // nmcli prints the state as a number and a word in parentheses. The opening one matters:
        // "(connected)" is not found within "(disconnected)".
        bool c = s.find("(connected)") != std::string::npos;
        bool ok = a.connected ? c : (!c || s.find("disconnected") != std::string::npos);
        std::string text = fmt::format("{}: {}", a.iface, core::util::trim(s));
        return Verification::pick(ok, text, text);
      },
      [&](const UfwEnable& a) {
        Probe status = probe("ufw", {"status"});
        if (!status.ok()) return not_checked("ufw", status);
        const std::string& s = status.out;
        // "Status: inactive" does not contain this text, so the search tells the two apart.
        bool active = s.find("Status: active") != std::string::npos;
        // The first line carries the status and is shown alone, without the rules; front on an
        // empty list would be undefined, hence the test.
        std::string first(core::util::split_lines(s).empty() ? std::string_view() : core::util::split_lines(s).front());
        return Verification::pick(active == a.enabled, first, first);
      },
      [&](const UfwRule&) { return ufw_changed(before, false); },
      [&](const UfwDelete&) { return ufw_changed(before, false); },
      [&](const UfwDefault&) { return ufw_changed(before, true); },
      [&](const ModuleLoad& a) {
        return Verification::pick(path_exists(fmt::format("/sys/module/{}", normalized_module(a.module))),
                                  "Module loaded", "Module not loaded");
      },
      [&](const ModuleUnload& a) {
        // initstate exists just for loadable modules, while a built-in one may have the folder
        // without it, so the folder alone would not prove that the module is still loaded.
        return Verification::pick(!path_exists(fmt::format("/sys/module/{}/initstate", normalized_module(a.module))),
                                  "Module unloaded", "Module still loaded");
      },
      SystemChecks{before},
      DefaultRule{},
  };
  // std::visit wants one return type from all arms, so the lambda turns a Verification or nullopt
  // into the optional. The cast gives it the variant that Action builds on.
  return std::visit([&](const auto& kind) -> std::optional<Verification> { return arms(kind); },
                    static_cast<const detail::ActionVariant&>(action));
}

}  // namespace

uint64_t cleanup_remaining(const std::vector<std::string>& categories) {
  uint64_t sum = 0;
  for (const auto& id : categories)
    for (const auto& item : cleanup::scan_category(id)) sum += item.size;
  return sum;
}

Verification verify(const Action& action, const std::optional<core::json>& before, const core::json& result) {
  // The kind's own check comes first; the executor's result is looked at when the kind has none.
  std::optional<Verification> own = check(action, before);
  if (!own) {
    Verification v = default_rule(result);
    // When the result carries a verdict, its after-state is left untouched, even if it is empty;
    // the general text gets its detail stored there instead.
    const bool adopted = result.is_object() && result.contains("verification");
    if (!adopted) v.after = core::JsonBox(core::json{{"detail", v.detail}});
    return v;
  }
  // The service, firewall rule and cleanup checks fill in measured values, which must not be
  // overwritten; the rest get their text as the after-state.
  if (!own->after) own->after = core::JsonBox(core::json{{"detail", own->detail}});
  return std::move(*own);
}

// Has to run before the action changes anything, as the later "Freed" figures and version changes
// are worked out from its values. Gives nothing for the kinds in NoSnapshot, for an install or
// removal without packages, and when ufw cannot be asked.
std::optional<core::json> before_snapshot(const Action& action) {
  auto states = [](const std::vector<std::string>& p) -> std::optional<core::json> {
    if (p.empty()) return std::nullopt;
    return package_states(p);
  };
  // The key is a contract with the checks: bytes, upgradable, status and df are read back under
  // these very names.
  auto one = [](const char* key, core::json value) {
    core::json o = core::json::object();
    o[key] = std::move(value);
    return std::optional<core::json>(std::move(o));
  };
  auto ufw_rules = [&]() -> std::optional<core::json> {
    // A failed run leaves no snapshot instead of recording an empty rule list.
    if (Probe n = ufw_numbered(); n.ok()) return one("status", n.out);
    return std::nullopt;
  };
  // No catch-all: a kind with neither a snapshot nor a place in NoSnapshot does not compile.
  const Overloaded arms{
      [&](const AptInstall& a) { return states(a.packages); },
      [&](const AptRemove& a) { return states(a.packages); },
      [&](const AptReinstall& a) { return states(a.packages); },
      [&](const AptUpgrade& a) -> std::optional<core::json> {
        // Follows the split in upgrade_check: named packages need their old versions for
        // version_changes, an upgrade of everything needs the count.
        if (!a.packages.empty()) return package_states(a.packages);
        return one("upgradable", static_cast<uint64_t>(updates::upgradable_packages(core::host()).size()));
      },
      [&](const AptFullUpgrade&) {
        return one("upgradable", static_cast<uint64_t>(updates::upgradable_packages(core::host()).size()));
      },
      [&](const AptClean&) { return one("bytes", modules::dir_size(kAptArchives)); },
      [&](const TrashEmpty&) { return one("bytes", files::trash_summary(core::host()).second); },
      // The run that follows on this thread deletes from this very scan.
      [&](const CleanupUser& a) { return one("bytes", actions::native::measure_before_clean(a.categories)); },
      [&](const CleanupSystem& a) { return one("bytes", cleanup_remaining(a.categories)); },
      [&](const Service& a) {
        core::json o = core::json::object();
        o["active"] = systemctl_show(a.unit, a.user, "ActiveState");
        o["enabled"] = systemctl_show(a.unit, a.user, "UnitFileState");
        return o;
      },
      [&](const ProcessRenice& a) {
        auto n = processes::nice_of(core::host(), a.pid);
        return one("nice", n ? core::json(*n) : core::json());
      },
      [&](const SetPowerProfile&) { return one("profile", trimmed("powerprofilesctl", {"get"})); },
      [&](const ConnSetDns& a) { return one("dns", dns_of(a.uuid)); },
      [&](const UfwEnable&) { return ufw_rules(); },
      [&](const UfwRule&) { return ufw_rules(); },
      [&](const UfwDelete&) { return ufw_rules(); },
      [&](const UfwDefault&) { return ufw_rules(); },
      [&](const DockerPrune&) { return one("df", containers::docker_disk_total()); },
      [&](const SetHostname&) {
        auto h = core::util::read_trimmed("/proc/sys/kernel/hostname");
        return one("hostname", h ? core::json(*h) : core::json());
      },
      NoSnapshot{},
  };
  return std::visit([&](const auto& kind) -> std::optional<core::json> { return arms(kind); },
                    static_cast<const detail::ActionVariant&>(action));
}

}  // namespace actions::verify
