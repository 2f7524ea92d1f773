// Service, process, startup, power and session plans.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include <fmt/core.h>

#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "actions/plan/safety.hpp"
#include "core/exec.hpp"
#include "core/tasks.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/power/settings.hpp"
#include "modules/processes/readers.hpp"
#include "modules/services/autostart.hpp"
#include "modules/services/cron.hpp"
#include "modules/software/desktop.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;


// The size is a template parameter so the tables below, which differ in length, share one lookup.
// The match is exact and case-sensitive: "Balanced" is not found in a list that holds "balanced".
template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// process_signal compares the process name with these entries exactly, and a match raises the plan
// to Critical whatever the signal. Keep the array size equal to the number of names: a spare slot
// would hold an empty string, which one_of would match with an empty name.
constexpr std::array<std::string_view, 10> kSessionProcesses = {
    "systemd", "Xwayland", "gnome-shell", "Xorg", "dbus-daemon", "dbus-broker", "systemd-logind", "gdm", "pipewire",
    "kthreadd"};
// The accepted value is written into the title and the drop-in preview as it stands, so this list
// is also what keeps free text out of the Restart= line.
constexpr std::array<std::string_view, 4> kRestartPolicies = {"no", "on-failure", "always", "on-abnormal"};
constexpr std::array<std::string_view, 3> kPowerProfiles = {"power-saver", "balanced", "performance"};
// Both lid settings are checked against this one list, so a value added here becomes available on
// battery and on external power alike.
constexpr std::array<std::string_view, 5> kLidActions = {"suspend", "hibernate", "poweroff", "lock", "ignore"};

// This one test decides three things in service(): whether a critical unit is refused, whether the
// base risk is Medium instead of Low, and whether an important unit needs a confirmation phrase.
// Adding an operation here changes all three.
bool destructive(ServiceOp op) { return op == ServiceOp::Stop || op == ServiceOp::Disable || op == ServiceOp::Mask; }

// Gives the systemctl verb that reverses an operation, for the undo text only. An operation
// without a clear opposite yields nothing, and service() then sets no undo.
std::optional<std::string_view> inverse(ServiceOp op) {
  switch (op) {
    case ServiceOp::Start: return "stop";
    case ServiceOp::Stop: return "start";
    case ServiceOp::Enable: return "disable";
    case ServiceOp::Disable: return "enable";
    case ServiceOp::Mask: return "unmask";
    case ServiceOp::Unmask: return "mask";
    default: return std::nullopt;
  }
}

// The reference for "another user's process": whoever runs the planner.
bool belongs_to_other(const processes::PidInfo& info) { return info.uid != core::util::user_id(); }

// Starts a plan that has no command step: the callers in these functions describe the change
// through details and warnings and never call add_step. It leaves privileged unset, so a caller
// that needs root must set that itself.
Plan native_plan(std::string module, std::string title, std::string summary, Risk risk) {
  Plan p = Plan::make(std::move(module), std::move(title), std::move(summary));
  p.native = true;
  p.risk = risk;
  return p;
}

}  // namespace

// Builds one systemctl step. The unit name is validated before anything uses it, then the unit's
// rating decides whether the request is refused, and only after that is a plan made, so a
// protected unit never gets as far as a step.
AppResult<Plan> service(const std::string& unit, ServiceOp op, bool user, const Machine& m) {
  if (auto r = core::util::validate_unit(unit); !r) return std::move(r).error();
  // User units are not rated.
  const Risk level = user ? Risk::Low : service_risk(m.host, unit).value_or(Risk::Low);
  // A unit without a rating counts as Low, and so does each user unit. Both therefore skip the
  // refusal, the warning and the confirmation below.
  const bool rated = level != Risk::Low;
  if (destructive(op) && level == Risk::Critical)
    return AppError::make(ErrorCode::Protected,
                          fmt::format("{} is a critical system service; stopping, disabling or masking it is blocked "
                                      "to protect your system",
                                      unit));
  // systemctl spells its verbs with hyphens, so underscores in the operation's name are replaced
  // before the word is used as an argument. The capitalized copy is for display only.
  std::string word(op_name(op));
  std::replace(word.begin(), word.end(), '_', '-');
  const std::string display = capitalize(word);
  Plan p = Plan::make("services", fmt::format("{} {}", display, unit),
                      fmt::format("systemctl {} {}{}", word, unit, user ? " (user session)" : ""));
  // This is the base risk, and a rated unit overwrites it further down. Stopping an unrated unit
  // stays Medium, while starting it stays Low.
  p.risk = destructive(op) ? Risk::Medium : Risk::Low;
  // A user unit is handled by the user's own service manager, so only system units ask for polkit
  // authorization.
  p.polkit = !user;
  std::vector<Arg> args;
  if (user) args.emplace_back("--user");
  // The "--" ends option parsing, so a unit name that begins with a dash is still read as a unit.
  // For a user unit the arguments become: --user, the verb, --, the unit.
  args.insert(args.end(), {word, "--", unit});
  p.add_step(Step::make("systemctl", std::move(args)));
  if (rated) {
    // The unit's own rating replaces the base risk in both directions of an operation. Starting a
    // unit rated High gives a High plan with a warning; stopping it gives the same and also
    // requires the unit name as confirmation.
    p.risk = level;
    p.warn(fmt::format("{} is an important system service. {} may affect networking, login, hardware or the desktop.",
                       unit, display));
    if (destructive(op)) p.set_confirm(unit);
  }
  // For a user unit the undo must carry --user as well, or it would address the system unit of the
  // same name. Stopping a user unit foo.service gives "systemctl --user start foo.service".
  if (auto back = inverse(op)) p.set_undo(fmt::format("systemctl {}{} {}", user ? "--user " : "", *back, unit));
  p.set_recovery(fmt::format("Inspect with: journalctl -u {} -b", unit));
  return std::move(p).finish();
}

// Plans a drop-in for a system unit; there is no user variant here. The policy is checked against
// the fixed list before the unit's rating is looked up.
AppResult<Plan> service_restart_policy(const std::string& unit, const std::string& policy, const Machine& m) {
  if (auto r = core::util::validate_unit(unit); !r) return std::move(r).error();
  if (!one_of(kRestartPolicies, policy)) return AppError::invalid("policy must be no/on-failure/on-abnormal/always");
  // service_risk may return nothing, and an empty optional never equals Critical, so units without
  // a rating pass. Ratings below Critical pass too, without an extra warning.
  if (service_risk(m.host, unit) == Risk::Critical)
    return AppError::make(ErrorCode::Protected, "Critical service recovery policy cannot be changed here");
  Plan p = native_plan("services", fmt::format("Set Restart={} for {}", policy, unit),
                       "Write a systemd drop-in that controls automatic restart on failure.", Risk::Medium);
  p.privileged = true;
  // The three details follow the order the change needs: systemd does not use a new drop-in until
  // daemon-reload has run.
  p.detail(fmt::format("/etc/systemd/system/{}.d/zorq-restart.conf: [Service] Restart={} RestartSec=5s", unit, policy))
      .detail("systemctl daemon-reload")
      .set_undo("Set policy back or delete the drop-in");
  return std::move(p).finish();
}

// Turns a missing process into an invalid-input error that names the pid, so the caller can pass
// the error on unchanged.
AppResult<processes::PidInfo> lookup_process(const core::Host& host, uint32_t pid) {
  auto info = processes::describe_pid(host, pid);
  if (!info) return AppError::invalid(fmt::format("Process {} does not exist", pid));
  return std::move(*info);
}

// The checks run from identity to protection: the process must exist, must still be the one the
// user saw, must not be PID 1, and must not be this program. A start_time of 0 means the caller
// has none, and the comparison is skipped.
AppResult<Plan> process_signal(uint32_t pid, Signal signal, uint64_t start_time, const Machine& m) {
  auto info = lookup_process(m.host, pid);
  if (!info) return std::move(info).error();
  // The pid of a process that ended may already name another one.
  if (start_time != 0 && processes::start_ticks(m.host.path("/proc") / std::to_string(pid)) != start_time)
    return AppError::invalid(fmt::format("Process {} has ended; its number now belongs to another process", pid));
  // PID 1 is whatever the machine booted (or a container started): its name
  // is read, not assumed.
  if (pid < 2)
    return AppError::make(ErrorCode::Protected, info->name.empty() ? std::string("PID 1 cannot be signalled")
                                                                   : fmt::format("PID 1 ({}) cannot be signalled",
                                                                                 core::util::repair_utf8(info->name)));
  // A thread id of this process reads like a process of its own, and a
  // signal sent to it reaches the whole program.
  const auto self = std::to_string(::getpid());
  // Passing an error code selects the form of exists that does not throw, so a file system error
  // cannot leave this function as an exception.
  std::error_code ec;
  // The first test covers the main process, the second its other threads. If the planner is 4000
  // and has a thread 4003, then /proc/4000/task/4003 exists and a signal to 4003 is refused.
  if (pid == static_cast<uint32_t>(::getpid()) ||
      std::filesystem::exists(m.host.path("/proc") / self / "task" / std::to_string(pid), ec))
    return AppError::make(ErrorCode::Protected, "Refusing to signal Zerlap Orvan itself");
  std::string name(op_name(signal));
  // The parameter is an unsigned char because toupper is undefined for negative values other than
  // EOF. The upper-case name completes the title, so "kill" reads as SIGKILL.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  std::string_view summary;
  // There is no default branch, so a signal added to the enum needs its own line here; without one
  // the plan's summary stays empty.
  switch (signal) {
    case Signal::Term: summary = "Ask the process to exit gracefully (it can save its work)."; break;
    case Signal::Kill: summary = "Force the process to stop immediately. Unsaved data will be lost."; break;
    case Signal::Stop: summary = "Pause (freeze) the process."; break;
    case Signal::Cont: summary = "Resume a paused process."; break;
    case Signal::Hup: summary = "Ask the process to reload."; break;
  }
  Plan p = native_plan("processes", fmt::format("Send SIG{} to {} ({})", name, info->name, pid), std::string(summary),
                       signal == Signal::Kill ? Risk::High : Risk::Medium);
  p.detail(fmt::format("Owner UID {}, command: {}", info->uid, info->cmd));
  // Signalling another user's process needs root, so the plan is marked privileged. The warning
  // tells the user why authentication will be asked for.
  if (belongs_to_other(*info)) {
    p.privileged = true;
    p.warn("This process belongs to another user or root; administrator authentication is required.");
  }
  // The session test comes before the SIGKILL test, so the stricter phrase wins: killing
  // gnome-shell asks for "gnome-shell", not "KILL". Other processes need a phrase for SIGKILL
  // only.
  if (one_of(kSessionProcesses, info->name)) {
    p.risk = Risk::Critical;
    p.set_confirm(info->name)
        .warn(fmt::format("{} is part of your desktop session or system. Stopping it may log you out or freeze the "
                          "system.",
                          info->name));
  } else if (signal == Signal::Kill) {
    p.set_confirm("KILL");
  }
  return std::move(p).finish();
}

// Accepts the nice range of Linux, -20 (most favoured) to 19 (least). Both ends are allowed.
AppResult<Plan> process_renice(uint32_t pid, int32_t nice, const Machine& m) {
  if (nice < -20 || nice > 19) return AppError::invalid("Nice value must be between -20 and 19");
  auto info = processes::describe_pid(m.host, pid);
  if (!info) return AppError::invalid("Process does not exist");
  // An unreadable nice value counts as 0, the usual default. The preview, the undo text and the
  // privilege decision all use this number.
  const int32_t current = processes::nice_of(m.host, pid).value_or(0);
  Plan p = native_plan("processes", fmt::format("Set priority of {} ({}) to {}", info->name, pid, nice),
                       "Change CPU scheduling priority (lower nice = higher priority).", Risk::Low);
  p.detail(fmt::format("Current nice: {} → new nice: {}", current, nice))
      .set_undo(fmt::format("Set nice back to {}", current));
  // An ordinary user may normally only give up priority. For an own process at nice 5, a change to
  // 10 stays unprivileged, while a change to 0 is lower than 5 and needs root. Asking for the
  // current value again needs nothing.
  if (nice < current || belongs_to_other(*info)) {
    p.privileged = true;
    p.warn("Raising priority (lower nice) or changing another user's process requires administrator rights.");
  }
  return std::move(p).finish();
}

// The entry is validated before the plan repeats its path. The change is its own opposite, which
// is why the undo simply says to toggle again.
AppResult<Plan> autostart_toggle(const std::string& file, bool enabled, const Machine& m) {
  if (auto r = services::validate_autostart_entry(file, m.host); !r) return std::move(r).error();
  Plan p = native_plan("services", fmt::format("{} startup entry", enabled ? "Enable" : "Disable"),
                       "Edit the user autostart entry (X-GNOME-Autostart-enabled / Hidden).", Risk::Low);
  p.detail("Entry: " + file).set_undo("Toggle again");
  return std::move(p).finish();
}

AppResult<Plan> autostart_add(const std::string& desktop_id, const Machine& m) {
  // Only the existence of the launcher matters here. The location found is not kept in the plan,
  // which carries the desktop id in its title.
  if (!software::find_desktop_file(m.host, desktop_id)) return AppError::invalid("Application launcher not found");
  Plan p = native_plan("services", fmt::format("Start {} at login", desktop_id),
                       "Copy the application's launcher into ~/.config/autostart.", Risk::Low);
  p.set_undo("Remove the autostart entry");
  return std::move(p).finish();
}

// Validation accepts entries that may still be system-wide, so a second check follows for
// deletion. That check takes the first folder of autostart_dirs as the user's own: the list must
// not be empty, and its order must not change.
AppResult<Plan> autostart_remove(const std::string& file, const Machine& m) {
  if (auto r = services::validate_autostart_entry(file, m.host); !r) return std::move(r).error();
  // Only the user's own folder may lose a file; compared piece by piece, so
  // an unusual home folder ("/", or one above /etc/xdg) never lets a
  // system entry through.
  if (!services::is_directly_in(std::filesystem::path(file), services::autostart_dirs(m.host).front()))
    return AppError::make(ErrorCode::Protected,
                          "System-wide autostart entries can only be disabled (overridden per user), not deleted");
  Plan p = native_plan("services", "Remove startup entry", "Delete the user autostart file.", Risk::Medium);
  return std::move(p).finish();
}

// line_no counts from 0 in the list that crontab_lines returns. With an empty list each number is
// refused, because 0 is already not below the size.
AppResult<Plan> cron_toggle(std::size_t line_no, bool enabled, const Machine& m) {
  const std::string text = services::user_crontab(m.host);
  const auto lines = services::crontab_lines(text);
  if (line_no >= lines.size()) return AppError::invalid("Line not found");
  Plan p = native_plan("services", fmt::format("{} cron job", enabled ? "Enable" : "Disable"),
                       "Comment or uncomment one line of your user crontab.", Risk::Low);
  p.detail(fmt::format("Line {}: {}", line_no + 1, core::util::redact(lines[line_no]))).set_undo("Toggle again");
  return std::move(p).finish();
}

AppResult<Plan> autostart_delay(const std::string& file, uint32_t seconds, const Machine& m) {
  if (auto r = services::validate_autostart_entry(file, m.host); !r) return std::move(r).error();
  // The value is unsigned, so only the upper limit needs a test. 0 is valid and means that the
  // delay is removed, which the title reflects.
  if (seconds > 600) return AppError::invalid("Delay must be 0–600 seconds");
  // Nothing here means the entry has no delay. The preview then says "none" and the undo says 0 s,
  // which is the value that removes the delay again.
  const auto current = services::autostart_delay_of(m.host, file);
  Plan p = native_plan("services", seconds == 0 ? std::string("Remove startup delay") : fmt::format("Delay startup by {} s", seconds),
                       "Edit X-GNOME-Autostart-Delay in your user autostart entry.", Risk::Low);
  p.detail("Entry: " + file)
      .detail(fmt::format("Current delay: {}", current ? fmt::format("{} s", *current) : std::string("none")))
      .detail("Supported by GNOME sessions; other desktops may ignore the delay.")
      .set_undo(fmt::format("Set the delay back to {} s", current.value_or(0)));
  return std::move(p).finish();
}

// The profile must match the fixed list before it becomes an argument, and the tool must be
// present before a step that runs it is planned.
AppResult<Plan> set_power_profile(const std::string& profile, const Machine& m) {
  if (!one_of(kPowerProfiles, profile)) return AppError::invalid("Unknown power profile");
  if (auto r = require_tool(m.host, "powerprofilesctl"); !r) return std::move(r).error();
  Plan p = Plan::make("power", "Set power profile: " + profile, "Switch the power-profiles-daemon profile.");
  p.add_step(Step::make("powerprofilesctl", {"set", profile}));
  return std::move(p).finish();
}

// The id is looked up in a fixed set of supported settings, which supplies the schema, the key and
// the type the value is checked against. A caller can thus never name a schema or key directly.
AppResult<Plan> set_gsetting(const std::string& id, const std::string& value, const Machine& m) {
  auto setting = power::gsettings_key(id);
  if (!setting) return AppError::invalid("Setting not supported");
  if (auto r = power::validate_setting_value(setting->type, value); !r) return std::move(r).error();
  const std::string schema(setting->schema), key(setting->key);
  // The value it replaces, for the preview and the undo; a gsettings that
  // cannot start leaves it empty and the plan still stands.
  std::string current;
  // Both conditions matter: the command must have run and must have exited with 0, otherwise its
  // output is not a value. Trimming drops the final newline, which would otherwise split the undo
  // command.
  if (auto out = m.host.run("gsettings", {"get", schema, key}, std::chrono::seconds(30)); out && out->code == 0)
    current = core::util::trim(out->out);
  Plan p = Plan::make("power", "Change " + key, fmt::format("gsettings set {} {} {}", schema, key, value));
  p.add_step(Step::make("gsettings", {"set", schema, key, value}));
  p.detail("Current value: " + current).set_undo(fmt::format("gsettings set {} {} {}", schema, key, current));
  return std::move(p).finish();
}

// Both actions must be valid or no plan is made. With "suspend" and "ignore" the preview shows
// HandleLidSwitch=suspend and HandleLidSwitchExternalPower=ignore.
AppResult<Plan> set_lid_action(const std::string& on_battery, const std::string& on_ac) {
  if (!one_of(kLidActions, on_battery) || !one_of(kLidActions, on_ac)) return AppError::invalid("Invalid lid action");
  Plan p = native_plan("power", "Set lid-close behaviour",
                       "Write /etc/systemd/logind.conf.d/zorq-lid.conf and reload logind.", Risk::Medium);
  p.privileged = true;
  p.detail(fmt::format("HandleLidSwitch={}\nHandleLidSwitchExternalPower={}", on_battery, on_ac))
      .warn("Takes effect after systemd-logind reloads; your session is not restarted.")
      .set_undo("Delete the drop-in file");
  return std::move(p).finish();
}

AppResult<Plan> schedule_shutdown(uint32_t minutes, bool reboot) {
  // 10080 minutes are 7 days. 0 is refused because shutdown reads "+0" as now, and this plan
  // promises time to cancel.
  if (minutes < 1 || minutes > 10080) return AppError::invalid("Minutes must be 1..10080");
  const char* mode = reboot ? "-r" : "-h";
  const std::string when = fmt::format("+{}", minutes);
  // The summary names what the step runs, nothing it does not.
  Plan p = Plan::make("power", fmt::format("Schedule {} in {} min", reboot ? "restart" : "shutdown", minutes),
                      fmt::format("Runs shutdown {} {}; you can cancel at any time (shutdown -c).", mode, when));
  p.polkit = true;
  p.risk = Risk::Medium;
  p.add_step(Step::make("shutdown", {mode, when})).set_undo("shutdown -c");
  return std::move(p).finish();
}

AppResult<Plan> cancel_shutdown() {
  Plan p = Plan::make("power", "Cancel scheduled shutdown/restart", "shutdown -c");
  p.polkit = true;
  p.add_step(Step::make("shutdown", {"-c"}));
  return std::move(p).finish();
}

// The table row supplies the title, the risk and the confirmation phrase. Since op must equal a
// row's name exactly, systemctl can only receive one of the verbs listed here.
AppResult<Plan> power_now(const std::string& op) {
  struct Row {
    std::string_view op, title;
    Risk risk;
    std::string_view phrase;  // empty: none, and no warning about lost work
  };
  static constexpr std::array<Row, 4> rows = {{{"reboot", "Restart now", Risk::High, "REBOOT"},
                                               {"poweroff", "Shut down now", Risk::High, "POWEROFF"},
                                               {"hibernate", "Hibernate", Risk::High, ""},
                                               {"suspend", "Suspend", Risk::Low, ""}}};
  auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.op == op; });
  if (row == rows.end()) return AppError::invalid("Unknown power operation");
  Plan p = Plan::make("power", std::string(row->title), "systemctl " + op);
  p.polkit = true;
  p.risk = row->risk;
  p.add_step(Step::make("systemctl", {op}));
  // Restart and power-off end running programs, so they carry a phrase and the warning. Hibernate
  // and suspend keep the session's state and have neither, though hibernate is still rated High.
  if (!row->phrase.empty()) p.warn("Unsaved work in open applications will be lost.").set_confirm(std::string(row->phrase));
  // The warning starts at two running tasks; a single one does not trigger it. It never blocks the
  // plan.
  if (core::tasks::running_count() >= 2) p.warn("Other Zerlap Orvan tasks are still running.");
  return std::move(p).finish();
}

// Accepts 1 to 15 ASCII letters and digits, such as "3" or "c2". A dash is outside that set, so
// the id cannot be read by loginctl as an option.
AppResult<Plan> terminate_session(const std::string& session) {
  // logind reads an empty id as the caller's own session: the empty text
  // would log the user out.
  const bool ok = !session.empty() && session.size() < 16 &&
                  std::all_of(session.begin(), session.end(), [](unsigned char c) {
                    // Explicit ranges keep the test to ASCII; isalnum would depend on the current
                    // locale.
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                  });
  if (auto r = core::util::ensure_valid(ok, "session", session); !r) return std::move(r).error();
  Plan p = Plan::make("users", "Terminate session " + session,
                      "loginctl terminate-session — all processes of the session are killed.");
  p.polkit = true;
  p.risk = Risk::High;
  p.add_step(Step::make("loginctl", {"terminate-session", session}))
      .warn("Unsaved work in that session will be lost.")
      .set_confirm("TERMINATE");
  return std::move(p).finish();
}

}  // namespace actions::plan
