// Account, system-setting, system-backup, diagnostic and privileged-read plans.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/logs/diagnostic.hpp"
#include "modules/mod.hpp"
#include "modules/settings/panels.hpp"
#include "modules/users/accounts.hpp"
#include "modules/users/lists.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;
namespace fs = std::filesystem;

// Builds the plans for accounts, system settings, system backups, diagnostics and root-only reads.
// Each planner checks its input in a fixed order, returns the first failure as an error, and
// otherwise fills a Plan and passes it through finish(). Nothing is changed here: a plan either
// holds one external command as a step, or is marked native and holds none. Files are looked up
// below the machine's root, so fixtures can stand in for them, while the current user and the
// locale list are asked of the running system.
AppError protect(std::string message) { return AppError::make(ErrorCode::Protected, std::move(message)); }

// An ordinary `$` also matches just before a final line break, so "en_US\n" would pass a pattern
// ending in it. With kDollarEndOnly the match must reach the very end of the text.
core::util::Regex anchored(std::string_view p) { return core::util::Regex(p, core::util::Regex::kDollarEndOnly); }

// A path of the machine's file system seen below its root.
fs::path under(const Machine& m, std::string_view path) { return m.host.path(path); }

// Some line of the text, trimmed, equals the value.
bool lists_line(std::string_view text, std::string_view value) {
  // Only the file's line is trimmed, not the value, so a value with blanks around it matches
  // nothing.
  for (auto line : core::util::split_lines(text))
    if (core::util::trim_view(line) == value) return true;
  return false;
}

// A shell of /etc/shells: a blank or comment line names none.
bool listed_shell(std::string_view shells, std::string_view shell) {
  // The first two tests are needed because lists_line compares any text: a blank value would equal
  // a blank line, and a value copied from a comment line would equal that comment.
  return !shell.empty() && !shell.starts_with('#') && lists_line(shells, shell);
}

// At most 64 bytes, none of ':', ',', '=' or a line break (passwd's field
// and GECOS separators); empty is fine.
AppResult<void> check_full_name(std::string_view full_name) {
  // size() counts bytes, not letters: 32 letters of two UTF-8 bytes each already fill the limit.
  const bool ok = full_name.size() <= 64 && full_name.find_first_of(":,=\n") == std::string_view::npos;
  return core::util::ensure_valid(ok, "full name", full_name);
}

// Shared start of the planners that act on an existing account. The format is checked before the
// lookup, so a malformed name gets its own error instead of "No such user". The entry is returned
// because callers need its UID and home.
AppResult<users::PasswdEntry> account(const std::string& name, const Machine& m) {
  if (auto r = core::util::validate_user_name(name); !r) return std::move(r).error();
  auto entry = users::find_user(name, m.host);
  if (!entry) return AppError::invalid("No such user");
  return std::move(*entry);
}

// Membership of these reaches root without a password: raw disks, every
// password hash, root's own files, or a daemon that runs anything as root.
constexpr std::array<std::string_view, 6> kRootEquivalentGroups = {"root", "shadow", "disk", "docker", "lxd", "libvirt"};

// One row of the table of allowed reads: `what` is the key privileged_read looks up, and `title`
// becomes the plan's title.
struct PrivilegedRead {
  std::string_view what;
  std::string_view tool;  // empty: none needed
  std::string_view title;
};
// A key that is not in this table is refused. A title with {} is filled in only for the keys named
// in privileged_read's device branch; a new row with {} must be added there too, or the braces
// would be shown as they stand.
constexpr PrivilegedRead kReads[] = {
    {"smart", "smartctl", "Read SMART/health data from {}"},
    {"nvme", "nvme", "Read SMART/health data from {}"},
    {"auth_log", "", "Read authentication events (failed logins, sudo use)"},
    {"apparmor", "aa-status", "Read AppArmor profile status"},
    {"dmidecode_memory", "dmidecode", "Read RAM module details (dmidecode -t memory; serial numbers removed)"},
    {"sudoers", "", "Read sudo rules from /etc/sudoers and /etc/sudoers.d (comments removed)"},
    {"ufw_status", "ufw", "Read firewall status and rules"},
    {"sshd_effective", "sshd", "Read effective SSH server configuration (sshd -T)"},
    {"password_aging", "", "Read password aging fields from /etc/shadow (password hashes are never read out)"},
};

}  // namespace

// ---- accounts ----

AppResult<Plan> user_create(const std::string& name, const std::string& full_name, bool admin,
                            const std::optional<std::string>& password, const Machine& m) {
  // The name's format is settled before it is looked up among the existing users.
  if (auto r = core::util::validate_user_name(name); !r) return std::move(r).error();
  if (auto r = check_full_name(full_name); !r) return std::move(r).error();
  if (users::user_exists(name, m.host)) return AppError::invalid("User already exists");
  // The password is only checked, never copied into the plan; just its presence or absence shows
  // in the text. A password that is present but empty fails the length test, while an absent one
  // gives a locked account.
  if (password) {
    if (password->size() < 8) return AppError::invalid("Password must be at least 8 characters");
    // ':' separates the fields of an account record and a line break ends the record, so neither
    // can be part of a password.
    if (password->find_first_of(":\n") != std::string::npos) return AppError::invalid("Password contains invalid characters");
  }
  Plan p = Plan::make("users", fmt::format("Create user {}", name), "useradd -m -s /bin/bash");
  p.privileged = true;
  p.native = true;
  p.risk = admin ? Risk::High : Risk::Medium;
  p.detail(full_name.empty() ? fmt::format("Home: /home/{}; no full name", name)
                             : fmt::format("Home: /home/{}; full name: {}", name, full_name));
  if (!password) p.detail("No password set: the account is locked until a password is set (passwd).");
  if (admin) p.warn("The new user will be in the 'sudo' group and can administer this computer.");
  p.set_undo(fmt::format("userdel -r {}", name));
  return std::move(p).finish();
}

AppResult<Plan> user_delete(const std::string& name, bool remove_home, const Machine& m) {
  auto entry = account(name, m);
  if (!entry) return std::move(entry).error();
  // Ordinary accounts start at UID 1000, so 999 is refused and 1000 passes. 65534 is the UID of
  // "nobody"; it lies above that bound and has to be named on its own.
  if (entry->uid < 1000 || entry->uid == 65534) return protect("System accounts cannot be deleted here");
  if (name == core::util::current_user()) return protect("You cannot delete the account you are logged in with");
  Plan p = Plan::make("users", fmt::format("Delete user {}", name), fmt::format("UID {}, home {}", entry->uid, entry->home));
  p.privileged = true;
  p.native = true;
  p.risk = Risk::Critical;
  // The phrase is the account's own name, so a confirmation meant for one account does not fit
  // another.
  p.set_confirm(name);
  // The folder is measured only when it is to be deleted. The size is read below the machine's
  // root, while the text shows the path as passwd gives it.
  if (remove_home)
    p.warn(fmt::format("The home directory {} ({}) will be deleted permanently.", entry->home,
                       modules::fmt_bytes(modules::dir_size_fast(under(m, entry->home)))));
  else
    p.detail("Home directory is kept.");
  return std::move(p).finish();
}

AppResult<Plan> user_modify(const std::string& name, const std::optional<std::string>& full_name,
                            const std::optional<std::string>& shell, const Machine& m) {
  auto entry = account(name, m);
  if (!entry) return std::move(entry).error();
  // An absent name leaves the field alone, while an empty one passes the check and is handed on as
  // the new value.
  if (full_name)
    if (auto r = check_full_name(*full_name); !r) return std::move(r).error();
  if (shell && !listed_shell(core::util::read_file(under(m, "/etc/shells")).value_or(""), *shell))
    return AppError::invalid("Shell not listed in /etc/shells");
  // Without this, a call with neither field would plan a usermod that has an account name but no
  // change to make.
  if (!full_name && !shell) return AppError::invalid("Nothing to change");
  std::vector<Arg> args;
  // The literal "-c" is marked as an option and the full name as a value. The name stands before
  // the "--", so the executor refuses one that begins with "-" instead of letting usermod read it
  // as an option.
  if (full_name) args.insert(args.end(), {"-c", *full_name});
  if (shell) args.insert(args.end(), {"-s", *shell});
  // "--" ends usermod's options, so the account name can only be read as the account to change.
  args.insert(args.end(), {"--", name});
  Plan p = Plan::make("users", fmt::format("Modify user {}", name), "usermod");
  p.privileged = true;
  p.risk = Risk::Medium;
  p.add_step(Step::make("usermod", std::move(args)));
  return std::move(p).finish();
}

AppResult<Plan> user_lock(const std::string& name, bool locked, const Machine& m) {
  auto entry = account(name, m);
  if (!entry) return std::move(entry).error();
  // Only disabling is refused for the current user; enabling one's own account passes this line.
  if (locked && name == core::util::current_user()) return protect("You cannot lock your own account");
  if (entry->uid < 1000) return protect("System accounts are managed by the OS");
  Plan p = Plan::make("users", fmt::format("{} account {}", locked ? "Disable" : "Enable", name),
                      "usermod --lock/--unlock and account expiry");
  p.privileged = true;
  p.risk = Risk::High;
  // -L disables just the password. The expiry date of 1, a day right after the 1970 epoch, also
  // shuts out logins that need no password, such as those with an SSH key. This is why both
  // options are set together.
  p.add_step(Step::make("usermod", {locked ? "-L" : "-U", "-e", locked ? "1" : "", "--", name}));
  return std::move(p).finish();
}

AppResult<Plan> user_group(const std::string& name, const std::string& group, bool add, const Machine& m) {
  if (auto r = core::util::validate_user_name(name); !r) return std::move(r).error();
  if (auto r = core::util::validate_group_name(group); !r) return std::move(r).error();
  if (!users::group_exists(group, m.host)) return AppError::invalid("No such group");
  // Keeps the current user from leaving 'sudo' when its member list holds no one else. With two
  // members listed the size is 2 and the removal goes on. The member list is read only after the
  // cheaper tests have passed.
  if (!add && group == "sudo" && name == core::util::current_user() && users::group_members("sudo", m.host).size() <= 1)
    return protect("You are the only administrator; removing yourself from 'sudo' would leave the system without an admin");
  Plan p = Plan::make("users", fmt::format("{} {} {} group {}", add ? "Add" : "Remove", name, add ? "to" : "from", group),
                      "gpasswd");
  p.privileged = true;
  // Two separate lists are consulted. This one raises the risk and warns for adding and removing
  // alike; kRootEquivalentGroups below warns only when a user is added. A group in both lists gets
  // both warnings.
  const auto privileged = users::privileged_groups();
  const bool high = std::find(privileged.begin(), privileged.end(), group) != privileged.end();
  p.risk = high ? Risk::High : Risk::Medium;
  // There is no "--" here, so the executor refuses a name or group that begins with "-".
  p.add_step(Step::make("gpasswd", {add ? "-a" : "-d", name, group}));
  p.detail("Takes effect at the user's next login.");
  if (high) p.warn("Changes administrator privileges.");
  if (add && std::find(kRootEquivalentGroups.begin(), kRootEquivalentGroups.end(), group) != kRootEquivalentGroups.end())
    p.warn(fmt::format("Membership of '{}' is effectively equivalent to root access.", group));
  return std::move(p).finish();
}

// ---- system settings ----

// hostnamectl and timedatectl only ask systemd's services; on a machine systemd did not start they cannot change
// anything, so the plan is refused in words instead of offering a Run that fails.
namespace {
// The folder /run/systemd/system exists only when systemd runs as the init system; libsystemd's
// sd_booted() looks for the same sign. `what` completes the sentence of the error, so it must read
// on after "so".
AppResult<void> systemd_answers(const Machine& m, std::string_view what) {
  struct stat st;
  if (::stat(under(m, "/run/systemd/system").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return AppError::make(ErrorCode::NotAvailable, fmt::format("This system does not run systemd, so {}", what));
}
}  // namespace

AppResult<Plan> set_hostname(const std::string& hostname, const Machine& m) {
  if (auto r = core::util::validate_hostname(hostname); !r) return std::move(r).error();
  if (auto r = systemd_answers(m, "the computer's name cannot be changed here"); !r) return std::move(r).error();
  Plan p = Plan::make("settings", fmt::format("Set hostname to {}", hostname), "hostnamectl (systemd-hostnamed over D-Bus)");
  p.polkit = true;
  p.risk = Risk::Medium;
  p.add_step(Step::make("hostnamectl", {"set-hostname", hostname}));
  // Read while the plan is built, for display only: if the file cannot be read, the value stays
  // blank and the plan still stands.
  p.detail(fmt::format("Current: {}", core::util::read_trimmed(under(m, "/proc/sys/kernel/hostname")).value_or("")));
  p.warn("Some applications may need restarting; /etc/hosts may need a matching entry.");
  return std::move(p).finish();
}

AppResult<Plan> set_timezone(const std::string& timezone, const Machine& m) {
  if (auto r = core::util::validate_timezone(timezone); !r) return std::move(r).error();
  if (auto r = systemd_answers(m, "the time zone cannot be changed here"); !r) return std::move(r).error();
  // No risk is set here or in set_ntp, so both plans keep the Low that Plan::make gives.
  Plan p = Plan::make("settings", fmt::format("Set timezone to {}", timezone), "timedatectl set-timezone");
  p.polkit = true;
  p.add_step(Step::make("timedatectl", {"set-timezone", timezone}));
  return std::move(p).finish();
}

AppResult<Plan> set_ntp(bool enabled, const Machine& m) {
  if (auto r = systemd_answers(m, "network time cannot be switched here"); !r) return std::move(r).error();
  Plan p = Plan::make("settings", fmt::format("{} network time sync", enabled ? "Enable" : "Disable"),
                      "timedatectl set-ntp");
  p.polkit = true;
  p.add_step(Step::make("timedatectl", {"set-ntp", enabled ? "true" : "false"}));
  return std::move(p).finish();
}

AppResult<Plan> set_locale(const std::string& locale) {
  // Accepts a name, then an optional charset and an optional modifier, as in "en_US.UTF-8" or
  // "sr_RS@latin". Blanks, '=' and quotes are kept out, which matters because the text is joined
  // to "LANG=" below. The pattern is compiled once, on the first call.
  static const auto re = anchored(R"(^[a-zA-Z_]+(\.[A-Za-z0-9\-]+)?(@[a-z]+)?$)");
  if (auto r = core::util::ensure_valid(re.search(locale), "locale", locale); !r) return std::move(r).error();
  // A localectl that is not there lists nothing; one that failed has not
  // said which locales exist.
  auto listed = core::exec::run("localectl", {"list-locales"}, std::chrono::seconds(30));
  if (listed && listed->code != 0) return core::exec::classify_failure("localectl", *listed);
  // The comparison is exact: "en_US.utf8" fits the pattern but does not equal a listed
  // "en_US.UTF-8". If localectl could not be started, the empty text lists nothing and every
  // locale is refused here.
  if (!lists_line(listed ? std::string_view(listed->out) : std::string_view(), locale))
    return AppError::invalid("Locale not generated on this system");
  Plan p = Plan::make("settings", fmt::format("Set system locale {}", locale), "localectl set-locale");
  p.polkit = true;
  p.risk = Risk::Medium;
  p.add_step(Step::make("localectl", {"set-locale", fmt::format("LANG={}", locale)}));
  p.detail("Applies to new sessions.");
  return std::move(p).finish();
}

AppResult<Plan> open_settings_panel(const std::string& panel, const Machine& m) {
  if (!settings::panel_exists(panel, m.host))
    return AppError::invalid("This Settings panel is not available on this system");
  Plan p = Plan::make("settings", fmt::format("Open Settings → {}", panel),
                      "Open the GNOME Settings panel. Nothing is changed until you change it there.");
  p.native = true;
  return std::move(p).finish();
}

// ---- system backups, diagnostics and privileged reads ----

AppResult<Plan> system_config_backup(const std::string& dest) {
  if (auto r = require_dir(dest); !r) return std::move(r).error();
  // "<date>" is shown literally; the plan does not fix the name of the archive.
  Plan p = Plan::make("backup", "Back up system configuration (/etc)", fmt::format("Create system-config-<date>.tar.gz in {}", dest));
  p.privileged = true;
  p.native = true;
  p.detail("Includes /etc and the package selection list. Shadow password files are excluded.");
  return std::move(p).finish();
}

AppResult<Plan> timeshift_create(const std::string& comment, const Machine& m) {
  // The tool is looked for first, so without timeshift that is the answer whatever the comment
  // holds.
  if (auto r = require_tool(m.host, "timeshift"); !r) return std::move(r).error();
  // Letters and digits of any script, blank, '-', '_' and '.'.
  static const auto re = anchored(R"(^[\p{L}\p{N} _.\-]*$)");
  // An empty comment passes, since the pattern allows zero characters. The limit of 60 counts
  // bytes, so 30 Cyrillic letters reach it.
  if (auto r = core::util::ensure_valid(comment.size() <= 60 && re.search(comment), "comment", comment); !r)
    return std::move(r).error();
  Plan p = Plan::make("backup", "Create Timeshift system snapshot", "timeshift --create");
  p.privileged = true;
  // The comment must directly follow --comments, which takes the next word as its value.
  // --scripted makes timeshift run without asking questions.
  p.add_step(Step::make("timeshift", {"--create", "--comments", comment, "--scripted"}));
  p.detail("Timeshift snapshots system files only; it is not a backup of personal files.");
  return std::move(p).finish();
}

AppResult<Plan> diagnostic(const std::string& diag) {
  // Must come before diagnostic_description, so that a description is asked for only with a kind
  // that passed the check.
  if (auto r = logs::check_diagnostic_kind(diag); !r) return std::move(r).error();
  Plan p = Plan::make("logs", fmt::format("Run {} diagnostic", diag), std::string(diagnostic_description(diag)));
  p.cancellable = true;
  p.native = true;
  return std::move(p).finish();
}

AppResult<Plan> diagnostic_bundle(const std::string& dest) {
  if (auto r = require_dir(dest); !r) return std::move(r).error();
  Plan p = Plan::make("logs", "Create diagnostic bundle", fmt::format("Write zorq-diagnostics-<date>.tar.gz to {}", dest));
  p.native = true;
  p.detail("Contains system info, recent errors, failed units, hardware inventory. Secrets are redacted; no files from "
           "your home are included.");
  return std::move(p).finish();
}

AppResult<Plan> privileged_read(const std::string& what, const std::optional<std::string>& arg, const Machine& m) {
  auto it = std::find_if(std::begin(kReads), std::end(kReads), [&](const PrivilegedRead& r) { return r.what == what; });
  // Must stand before the first use of `it`, which points at no row when the key is unknown.
  if (it == std::end(kReads)) return AppError::invalid("Unknown privileged read");
  std::string title(it->title);
  // Only these two keys use `arg`; for the others it is ignored. The device is validated before it
  // enters the title.
  if (what == "smart" || what == "nvme") {
    if (!arg) return AppError::invalid("device required");
    if (auto r = core::util::validate_block_device(*arg); !r) return std::move(r).error();
    // The pattern comes from the table at run time, so fmt cannot check it while compiling and
    // needs fmt::runtime. With /dev/sda the title reads "Read SMART/health data from /dev/sda". A
    // pattern asking for a second argument would throw.
    title = fmt::format(fmt::runtime(it->title), *arg);
  }
  // Checked after the device, so a bad device is reported before a missing tool. Rows with no
  // tool, such as "sudoers", skip the check.
  if (!it->tool.empty())
    if (auto r = require_tool(m.host, it->tool); !r) return std::move(r).error();
  Plan p = Plan::make("security", std::move(title), "Read-only: nothing on the system is changed.");
  p.privileged = true;
  p.native = true;
  return std::move(p).finish();
}

}  // namespace actions::plan
