// Package, repository and update plans.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "modules/software/apt_sim.hpp"
#include "core/util/plural.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/routines.hpp"
#include "actions/plan/safety.hpp"
#include "core/exec.hpp"
#include "core/util/regex.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/mod.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;

// Kept apart from validate_all(), which accepts an empty list. apt_install() and apt_remove() need
// at least one name, while apt_upgrade() reads an empty list as all packages.
AppResult<void> require_packages(const std::vector<std::string>& packages) {
  if (packages.empty()) return AppError::make(ErrorCode::InvalidInput, "No packages selected");
  return {};
}

// Stops at the first bad name and returns its error. It has to run before the simulation, which
// receives the names without a "--" in front of them.
AppResult<void> validate_all(const std::vector<std::string>& packages) {
  for (const auto& p : packages)
    if (auto v = core::util::validate_package(p); !v) return v;
  return {};
}

// Builds the plain word list for a simulation; with_names() does the same for the words of the
// real step. The head is taken by value, so the caller's list stays as it was.
std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The planner's words, then the user's package names as values.
std::vector<Arg> with_names(std::vector<Arg> head, const std::vector<std::string>& names) {
  // The names go last, which is why callers end their own words with "--": whatever follows it is
  // read as a package and not as an option.
  head.insert(head.end(), names.begin(), names.end());
  return head;
}

// Takes and returns the plan by value so that it can wrap Plan::make in one expression. The risk
// given here is a starting point that guard_removals() may still raise.
Plan privileged(Plan p, Risk risk) {
  p.privileged = true;
  p.risk = risk;
  return p;
}

}  // namespace

// A preview function set on the machine replaces the real simulation. Callers get the same kind of
// result either way, so the guards behave alike with both.
AptPreview Machine::simulate(const std::vector<std::string>& args) const {
  return preview ? preview(args) : apt_preview(host, args);
}

// A plan that may take packages away is never built on a simulation that
// gave no answer: the risk, the phrase and the warnings all come from what
// the simulation would remove.
AppResult<AptPreview> guarded_simulation(const Machine& m, const std::vector<std::string>& args) {
  auto sim = m.simulate(args);
  if (sim.failure) return AppError::make(ErrorCode::NotAvailable, *sim.failure);
  // The test covers everything the transaction would remove, not just the packages the user named.
  // An install that pushes out an essential package through a conflict is stopped here too.
  if (auto essential = essential_packages(sim.removed); !essential.empty())
    return AppError::make(ErrorCode::Protected,
                          fmt::format("This would remove essential packages ({}); blocked", fmt::join(essential, ", ")));
  return sim;
}

// Compares what the simulation removes with what the user asked to remove, and puts the difference
// in front of the user. Call it after the plan's risk has been set: it may raise the risk to
// Critical, and a later assignment would overwrite that.
void guard_removals(Plan& p, const std::vector<std::string>& removed, const std::vector<std::string>& remove) {
  p.removes = removed;
  std::vector<std::string> others, core_found;
  // Each removal is tested twice, and a name can land in both lists. Asked to remove a, with a
  // simulation that removes a and b, only b counts as unexpected. A core package is recorded even
  // when the user named it.
  for (const auto& name : removed) {
    if (std::find(remove.begin(), remove.end(), name) == remove.end()) others.push_back(name);
    if (is_essential_package(name)) core_found.push_back(fmt::format("\"{}\"", name));
  }
  if (!others.empty())
    p.warn(fmt::format("This will also REMOVE {}: {}", core::util::count_of(others.size(), "package"), fmt::join(others, ", ")));
  // A single core package is enough to demand the typed phrase, whatever risk the plan began with.
  if (!core_found.empty()) {
    p.risk = Risk::Critical;
    p.set_confirm("REMOVE").warn(fmt::format(
        "Core desktop/system packages would be removed: [{}]. Your system may become unusable.", fmt::join(core_found, ", ")));
  }
}

// Needs no machine and no simulation, because refreshing the lists changes no installed package.
// For the same reason it may be cancelled midway.
AppResult<Plan> apt_update_index() {
  Plan p = privileged(Plan::make("updates", "Refresh package indexes",
                                 "Download the latest package lists from all configured repositories."),
                      Risk::Low);
  p.cancellable = true;
  p.detail("Runs apt-get update; no packages are installed or removed.")
      .add_step(apt_step({"update"}))
      .set_recovery("If a repository fails, check Software → Repositories or run 'sudo apt update' for details.");
  return std::move(p).finish();
}

// The names are checked first, then apt simulates the install, and only then is the plan built
// from the simulated result.
AppResult<Plan> apt_install(const std::vector<std::string>& packages, const Machine& m) {
  if (auto r = require_packages(packages); !r) return std::move(r).error();
  if (auto r = validate_all(packages); !r) return std::move(r).error();
  auto sim = guarded_simulation(m, concat({"install"}, packages));
  if (!sim) return std::move(sim).error();
  // An install normally ranks Medium. If the simulation shows that even one installed package has
  // to go, it starts at High, and guard_removals() below can take it to Critical.
  Plan p = privileged(Plan::make("software", fmt::format("Install {}", fmt::join(packages, ", ")),
                                 "Install packages and their dependencies with APT."),
                      sim->removed.empty() ? Risk::Medium : Risk::High);
  p.extend_details(sim->lines)
      .add_step(apt_step(with_names({"install", "--"}, packages)))
      .set_undo(fmt::format("Remove with: apt remove {}", fmt::join(packages, " ")))
      .set_recovery("If installation fails mid-way run Updates → Repair (dpkg --configure -a, apt -f install).");
  guard_removals(p, sim->removed);
  return std::move(p).finish();
}

// Handles remove, purge and reinstall. They share the name checks, the simulation and the removal
// guard, but the protection of essential packages and of the running kernel by name applies only
// when packages are really meant to go.
AppResult<Plan> apt_remove(const std::vector<std::string>& packages, bool purge, bool reinstall, const Machine& m) {
  // Reinstall wins when both flags are set, so that one request never means both keeping and
  // purging a package.
  if (reinstall) purge = false;
  if (auto r = require_packages(packages); !r) return std::move(r).error();
  if (auto r = validate_all(packages); !r) return std::move(r).error();
  if (!reinstall) {
    // This looks at the names as typed and refuses before apt is started. guarded_simulation()
    // checks again later, then for packages that would go along with them.
    if (auto essential = essential_packages(packages); !essential.empty())
      return AppError::make(ErrorCode::Protected, fmt::format("Refusing to remove essential/required packages: {}",
                                                              fmt::join(essential, ", ")));
    // Without the release there is no running kernel's package to match.
    const std::string release = running_release(m.host);
    // The match is on the full name: for a running release R only "linux-image-R" is refused, so
    // images of other kernels can still be removed.
    if (!release.empty())
      for (const auto& name : packages)
        if (name == "linux-image-" + release)
          return AppError::make(ErrorCode::Protected, "Refusing to remove the currently running kernel");
  }
  // The same verb opens the simulated and the real command, so the preview describes what the step
  // will do.
  const char* verb = reinstall ? "install" : purge ? "purge" : "remove";
  std::vector<Arg> args = {verb};
  if (reinstall) args.emplace_back("--reinstall");
  // The finished words are, for example, "purge -- a b" or "install --reinstall -- a b".
  args.emplace_back("--");
  // The simulation is given the same words without the separator.
  auto sim = guarded_simulation(
      m, concat(reinstall ? std::vector<std::string>{verb, "--reinstall"} : std::vector<std::string>{verb}, packages));
  if (!sim) return std::move(sim).error();

  // The commas are for reading. The undo text below joins the names with spaces instead, so that
  // it works as a command.
  const std::string list = fmt::format("{}", fmt::join(packages, ", "));
  Plan p = reinstall ? Plan::make("software", "Reinstall " + list, "Reinstall packages to repair missing or corrupted files.")
           : purge   ? Plan::make("software", "Purge " + list, "Remove packages and their system-wide configuration files.")
                     : Plan::make("software", "Remove " + list, "Remove packages (configuration files are kept).");
  p = privileged(std::move(p), reinstall ? Risk::Low : Risk::Medium);
  p.extend_details(sim->lines)
      .add_step(apt_step(with_names(std::move(args), packages)))
      .set_recovery("Reinstall with apt install <package>. Purged configuration cannot be restored unless backed up.");
  // A reinstall leaves the same packages in place, so there is nothing to undo.
  if (!reinstall) p.set_undo(fmt::format("Reinstall with: apt install {}", fmt::join(packages, " ")));
  // A reinstall means to remove nothing: every removal is named.
  guard_removals(p, sim->removed, reinstall ? std::vector<std::string>{} : packages);
  return std::move(p).finish();
}

// An empty list is a valid request here and means every available update; named packages are
// validated first.
AppResult<Plan> apt_upgrade(const std::vector<std::string>& packages, const Machine& m) {
  const bool all = packages.empty();
  if (!all)
    if (auto r = validate_all(packages); !r) return std::move(r).error();
  // The two cases need different commands. Plain "upgrade" takes no removals, while naming
  // packages goes through "install", where "--only-upgrade" keeps apt from adding a package that
  // is not installed yet.
  auto sim = guarded_simulation(m, all ? std::vector<std::string>{"upgrade"} : concat({"install", "--only-upgrade"}, packages));
  if (!sim) return std::move(sim).error();
  Plan p = privileged(
      Plan::make("updates", all ? std::string("Install all available updates")
                                : fmt::format("Update {}", fmt::join(packages, ", ")),
                 "Upgrade installed packages to the newest versions from your repositories."),
      Risk::Medium);
  p.extend_details(sim->lines)
      .add_step(apt_step(all ? std::vector<Arg>{"upgrade"} : with_names({"install", "--only-upgrade", "--"}, packages)))
      .set_recovery(
          "If the upgrade is interrupted run Updates → Repair. Previous .deb versions may remain in "
          "/var/cache/apt/archives for manual downgrade.");
  guard_removals(p, sim->removed);
  return std::move(p).finish();
}

// Unlike "upgrade", "dist-upgrade" may remove packages to settle dependencies, so the plan starts
// at High even when the simulation lists no removal.
AppResult<Plan> apt_full_upgrade(const Machine& m) {
  auto sim = guarded_simulation(m, {"dist-upgrade"});
  if (!sim) return std::move(sim).error();
  Plan p = privileged(Plan::make("updates", "Full upgrade (dist-upgrade)",
                                 "Upgrade all packages, allowing new dependencies to be installed and obsolete ones removed."),
                      Risk::High);
  p.extend_details(sim->lines)
      .add_step(apt_step({"dist-upgrade"}))
      .set_recovery("If boot fails after a kernel upgrade, choose the previous kernel in the GRUB 'Advanced options' menu.");
  guard_removals(p, sim->removed);
  return std::move(p).finish();
}

// With "--download-only" apt fills its cache and stops before installing. Nothing can be removed,
// so there is no simulation, and the download may be cancelled.
AppResult<Plan> apt_download_only() {
  Plan p = privileged(Plan::make("updates", "Download updates", "Download all pending updates without installing them."),
                      Risk::Low);
  p.cancellable = true;
  p.add_step(apt_step({"upgrade", "--download-only"}));
  return std::move(p).finish();
}

// The user names nothing here; apt chooses the packages. The protection therefore has to work on
// the simulated result instead of on the input.
AppResult<Plan> apt_autoremove(bool purge, const Machine& m) {
  // Simulated without "--purge", since that option decides whether configuration files go too and
  // not which packages are chosen.
  auto sim = guarded_simulation(m, {"autoremove"});
  if (!sim) return std::move(sim).error();
  const std::string release = running_release(m.host);
  // Searches for the release anywhere in the name, where apt_remove() compares one exact name.
  // That way the modules or headers package of the running kernel is caught as well as its image.
  // One hit refuses the whole plan, as autoremove is not told to skip single packages.
  for (const auto& name : sim->removed)
    if (name.find(release) != std::string::npos)
      return AppError::make(ErrorCode::Protected, "autoremove would remove the running kernel; blocked");
  Plan p = privileged(Plan::make("cleanup", "Remove unused dependencies",
                                 "Remove packages that were installed automatically and are no longer needed "
                                 "(including old kernels APT marks as removable)."),
                      Risk::Medium);
  std::vector<Arg> args = {"autoremove"};
  if (purge) args.emplace_back("--purge");
  p.extend_details(sim->lines)
      .detail(fmt::format("The running kernel ({}) is always kept.", release))
      .add_step(apt_step(std::move(args)))
      .set_recovery("Reinstall any needed package with apt install <name>.");
  guard_removals(p, sim->removed);
  return std::move(p).finish();
}

// The cache holds only downloaded archives, which apt can fetch again, so the risk is Low and no
// simulation is needed.
AppResult<Plan> apt_clean(const Machine& m) {
  Plan p = privileged(Plan::make("cleanup", "Clean APT package cache",
                                 "Delete downloaded .deb files in /var/cache/apt/archives. Installed software is not affected."),
                      Risk::Low);
  // The size is measured while the plan is built and is only shown to the user; the step does not
  // depend on it.
  p.detail(
       fmt::format("Reclaimable: {}", modules::fmt_bytes(modules::dir_size(m.host.path("/var/cache/apt/archives")))))
      .add_step(apt_step({"clean"}));
  return std::move(p).finish();
}

// Holding and unholding reverse each other, so the undo is the same command with the opposite
// word.
AppResult<Plan> apt_hold(const std::string& package, bool hold) {
  if (auto r = core::util::validate_package(package); !r) return std::move(r).error();
  Plan p = privileged(Plan::make("updates", fmt::format("{} {}", hold ? "Hold" : "Unhold", package),
                                 hold ? "Prevent this package from being upgraded."
                                      : "Allow this package to be upgraded again."),
                      Risk::Low);
  p.add_step(Step::make("apt-mark", {hold ? "hold" : "unhold", package}))
      .set_undo(fmt::format("apt-mark {} {}", hold ? "unhold" : "hold", package));
  return std::move(p).finish();
}

// There are no names to validate, but apt may solve a broken state by removing packages. The
// repair therefore goes through the same simulation and removal guard as an install.
AppResult<Plan> apt_fix_broken(const Machine& m) {
  auto sim = guarded_simulation(m, {"-f", "install"});
  if (!sim) return std::move(sim).error();
  Plan p = privileged(Plan::make("updates", "Repair broken dependencies",
                                 "Run apt-get -f install to fix broken or unmet dependencies."),
                      Risk::Medium);
  p.extend_details(sim->lines).add_step(apt_step({"-f", "install"}));
  guard_removals(p, sim->removed);
  return std::move(p).finish();
}

// Needs no simulation: dpkg only finishes packages that are already unpacked and does not pick
// others to install or remove.
AppResult<Plan> dpkg_configure() {
  Plan p = privileged(Plan::make("updates", "Finish interrupted installations",
                                 "Configure all unpacked but unconfigured packages (dpkg --configure -a)."),
                      Risk::Medium);
  // The two force options settle configuration file conflicts without a question: dpkg takes the
  // default action where there is one and otherwise keeps the installed file. Together with the
  // noninteractive frontend below, this keeps the step from waiting for an answer.
  Step s = Step::make("dpkg", {"--configure", "-a", "--force-confdef", "--force-confold"});
  s.env = {{"DEBIAN_FRONTEND", "noninteractive"}};
  p.add_step(std::move(s));
  return std::move(p).finish();
}

AppResult<Plan> ppa(const std::string& ppa, bool add) {
  // Accepts "ppa:owner/name", where each part has 1 to 64 characters and starts with a lowercase
  // letter or a digit. "ppa:Owner/name" or a missing second part is refused, and so is a trailing
  // newline, as "$" matches only at the very end.
  static const core::util::Regex re(R"(^ppa:[a-z0-9][a-z0-9\-.]{0,63}/[a-z0-9][a-z0-9\-.]{0,63}$)",
                                    core::util::Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(re.search(ppa), "PPA", ppa); !r) return std::move(r).error();
  // Adding ranks above removing because a new source can supply replacements for system packages.
  // In both commands "-y" skips the prompt for the Enter key.
  if (add) {
    Plan p = privileged(Plan::make("software", "Add " + ppa, "Add a third-party Launchpad PPA repository."), Risk::High);
    p.add_step(Step::make("add-apt-repository", {"-y", ppa}))
        .warn("PPAs are third-party software sources. Only add PPAs you trust; they can replace system packages.")
        .set_undo(fmt::format("Remove with add-apt-repository --remove {}", ppa));
    return std::move(p).finish();
  }
  Plan p = privileged(Plan::make("software", "Remove " + ppa, "Remove a PPA repository."), Risk::Medium);
  p.add_step(Step::make("add-apt-repository", {"-y", "--remove", ppa}));
  return std::move(p).finish();
}

// Adds no command step; the plan is marked native instead, and the details spell out the three
// settings for the user.
AppResult<Plan> set_auto_updates(bool enabled, bool download, uint32_t interval_days, const Machine& m) {
  if (interval_days > 30) return AppError::make(ErrorCode::InvalidInput, "Interval must be 0–30 days");
  // The tool matters only when updates are switched on. Switching them off has to work even if it
  // is not installed.
  if (enabled && !m.host.has_tool("unattended-upgrade"))
    return AppError::missing_tool("unattended-upgrade", "unattended-upgrades");
  // Zero turns a periodic apt task off, so disabling sets all three values to 0 whatever interval
  // was given. Enabled with an interval of 7 and no download, the details read 7 for the lists, 0
  // for the download and 7 for the upgrade.
  const uint32_t n = enabled ? interval_days : 0;
  const uint32_t d = enabled && download ? interval_days : 0;
  Plan p = privileged(Plan::make("updates", enabled ? "Enable automatic security updates" : "Disable automatic updates",
                                 "Write /etc/apt/apt.conf.d/20auto-upgrades (unattended-upgrades policy)."),
                      Risk::Medium);
  p.native = true;
  p.detail(fmt::format("APT::Periodic::Update-Package-Lists \"{}\";", n))
      .detail(fmt::format("APT::Periodic::Download-Upgradeable-Packages \"{}\";", d))
      .detail(fmt::format("APT::Periodic::Unattended-Upgrade \"{}\";", n))
      .detail("The previous file is backed up to 20auto-upgrades.zorq-bak")
      .set_undo("Restore 20auto-upgrades.zorq-bak");
  return std::move(p).finish();
}

// The expression passes two checks: a character filter here, then systemd's own parser, which
// alone decides whether it makes sense as a time.
AppResult<Plan> set_update_schedule(const std::string& on_calendar) {
  // The set contains no newline, quote, bracket or equals sign, so an accepted expression stays a
  // single value on a single line when it is put after "OnCalendar=".
  static const core::util::Regex re(R"(^[A-Za-z0-9 ,:*\-/.]{1,64}$)", core::util::Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(re.search(on_calendar), "OnCalendar expression", on_calendar); !r)
    return std::move(r).error();
  // "--" first: an expression such as "--help" is an operand, never an option.
  auto out = core::exec::run("systemd-analyze", {"calendar", "--", on_calendar}, std::chrono::seconds(30));
  // Two different failures: here the tool could not be run at all and its error is passed on.
  // Below, it ran and rejected the expression, so its own message is shown as invalid input.
  if (!out) return std::move(out).error();
  if (out->code != 0)
    return AppError::make(ErrorCode::InvalidInput, fmt::format("Invalid schedule: {}", core::util::trim(out->err)));
  std::string next;
  // Only the first matching line is kept, which tells the user when the timer would next fire. If
  // no line matches, next stays empty and the plan is still built. The trimmed text is stored in
  // its own string, so it does not depend on the command's output buffer.
  for (std::string_view line : core::util::split_lines(out->out))
    if (line.find("Next elapse") != std::string_view::npos) {
      next = core::util::trim(line);
      break;
    }
  Plan p = privileged(Plan::make("updates", "Set update maintenance window",
                                 "Create a systemd drop-in so apt-daily-upgrade.timer runs at the chosen time."),
                      Risk::Low);
  // As in set_auto_updates(), there is no command step: the plan is native, and the details name
  // the drop-in file and the value meant for it.
  p.native = true;
  p.detail(fmt::format("/etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf → OnCalendar={}", on_calendar))
      .detail(std::move(next))
      .set_undo("Delete the drop-in file and run systemctl daemon-reload");
  return std::move(p).finish();
}

}  // namespace actions::plan
