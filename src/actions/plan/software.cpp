// Snap, Flatpak, manifest and launcher plans.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "actions/plan/arms.hpp"
#include "core/util/plural.hpp"
#include "actions/plan/routines.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/regex.hpp"
#include "core/util/validate.hpp"
#include "modules/software/desktop.hpp"
#include "modules/software/packages.hpp"

namespace actions::plan {
namespace {

using core::AppError;
using core::AppResult;
using core::ErrorCode;
using core::util::Regex;

// snap_remove compares the name with these entries exactly. A base that is not listed is treated
// like an ordinary snap, so a new one has to be added by hand, together with the array size.
constexpr std::array<std::string_view, 7> kBaseSnaps = {"core", "core18", "core20", "core22", "core24", "snapd", "bare"};
constexpr std::string_view kFlathubRepo = "https://dl.flathub.org/repo/flathub.flatpakrepo";

// Sets the risk but no privilege. Plans that only touch the user's own files use it as it is; the
// others set polkit, privileged or native themselves.
Plan software_plan(std::string title, std::string summary, Risk risk) {
  Plan p = Plan::make("software", std::move(title), std::move(summary));
  p.risk = risk;
  return p;
}

// snapd changes the whole system and asks for authorization, so each snap plan made here is marked
// for polkit.
Plan snap_plan(std::string title, std::string summary, Risk risk) {
  Plan p = software_plan(std::move(title), std::move(summary), risk);
  p.polkit = true;
  return p;
}

// Every pattern that meets a value bound for a command line starts with a
// letter or digit, so no value reads as an option.
AppResult<void> check_plug(const std::string& plug) {
  // Requires both halves, so "firefox:camera" passes while "firefox" and ":camera" do not. With
  // kDollarEndOnly the "$" matches only at the very end; otherwise a value with a trailing newline
  // would pass. The static keeps the pattern compiled once.
  static const Regex re(R"(^[a-z0-9][a-z0-9\-]*:[a-z0-9\-]+$)", Regex::kDollarEndOnly);
  return core::util::ensure_valid(re.search(plug), "snap plug", plug);
}
// The snap part may be empty (":network", the system's slot).
AppResult<void> check_slot(const std::string& slot) {
  // When the snap part is missing the value starts with a colon, so it still cannot be taken for
  // an option. ":network" and "core:network" pass, "-x:network" does not.
  static const Regex re(R"(^([a-z0-9][a-z0-9\-]*)?:[a-z0-9\-]+$)", Regex::kDollarEndOnly);
  return core::util::ensure_valid(re.search(slot), "snap slot", slot);
}
AppResult<void> check_remote(const std::string& remote) {
  // Allows letters, digits, "_" and "-" after the first character: "flathub" passes, "--system"
  // and "my.remote" do not.
  static const Regex re(R"(^[A-Za-z0-9][A-Za-z0-9_\-]*$)", Regex::kDollarEndOnly);
  return core::util::ensure_valid(re.search(remote), "remote", remote);
}

// The override argument of a permission: "--{prefix}{form}={value}", the
// prefix only when denied. Nothing for a permission not offered.
std::optional<std::string> override_arg(std::string_view permission, bool allow) {
  // The option word and the prefix that turns it into its denial. The prefix differs by option:
  // flatpak has --unshare but --nosocket, --nodevice and --nofilesystem.
  struct Form {
    std::string_view form, deny;
  };
  // These are static because the rows keep pointers to them: a constexpr table can only hold
  // addresses of objects with static storage.
  static constexpr Form share{"share", "un"}, socket{"socket", "no"}, device{"device", "no"},
      filesystem{"filesystem", "no"};
  // A permission that flatpak knows by another word puts that word in value; the rest leave it
  // empty and are passed on under their own name.
  struct Row {
    std::string_view permission;
    const Form* form;
    std::string_view value;  // empty: the permission itself
  };
  // Keep the size equal to the number of rows. A spare row would have an empty permission and a
  // null form, and an empty request would match it and follow the null pointer.
  static constexpr std::array<Row, 17> rows = {{
      {"network", &share, ""},          {"ipc", &share, ""},
      {"x11", &socket, ""},             {"wayland", &socket, ""},
      {"pulseaudio", &socket, ""},      {"home", &filesystem, ""},
      {"host", &filesystem, ""},        {"host-os", &filesystem, ""},
      {"host-etc", &filesystem, ""},    {"xdg-download", &filesystem, ""},
      {"xdg-documents", &filesystem, ""}, {"xdg-pictures", &filesystem, ""},
      {"xdg-music", &filesystem, ""},   {"xdg-videos", &filesystem, ""},
      {"devices", &device, "all"},      {"bluetooth", &device, ""},
      {"dri", &device, ""},
  }};
  // Denying "network" gives "--unshare=network", denying "home" gives "--nofilesystem=home", and
  // allowing "devices" gives "--device=all", because that row has its own value.
  for (const auto& r : rows)
    if (r.permission == permission)
      return fmt::format("--{}{}={}", allow ? "" : r.form->deny, r.form->form,
                         r.value.empty() ? permission : r.value);
  return std::nullopt;
}

// Drops an architecture suffix: "libc6:i386" becomes "libc6". Without a colon find returns npos
// and substr keeps the whole name. The result views the caller's text and must not outlive it.
std::string_view bare_name(std::string_view package) { return package.substr(0, package.find(':')); }

}  // namespace

// Name and channel are validated before they are joined into arguments. Without a channel none is
// passed and snapd chooses its default.
AppResult<Plan> snap_install(const std::string& name, const std::optional<std::string>& channel, bool classic) {
  if (auto r = core::util::validate_snap_name(name); !r) return std::move(r).error();
  if (channel)
    if (auto r = core::util::validate_snap_channel(*channel); !r) return std::move(r).error();
  std::vector<Arg> args = {"install", name};
  // Option and value form one argument, so the channel cannot be separated from its flag or be
  // read as another snap name.
  if (channel) args.push_back(Arg::opt("--channel=" + *channel));
  if (classic) args.emplace_back("--classic");
  Plan p = snap_plan("Install snap " + name, "Install an application from the Snap Store.", Risk::Medium);
  p.add_step(Step::make("snap", std::move(args))).set_undo("snap remove " + name);
  if (classic) p.warn("Classic confinement gives this snap full access to your system, like a traditional package.");
  return std::move(p).finish();
}

// The base list is consulted after the name has been validated and before any step exists. Purging
// is rated High because no snapshot remains to restore from; the recovery text changes with it.
AppResult<Plan> snap_remove(const std::string& name, bool purge) {
  if (auto r = core::util::validate_snap_name(name); !r) return std::move(r).error();
  if (std::find(kBaseSnaps.begin(), kBaseSnaps.end(), name) != kBaseSnaps.end())
    return AppError::make(ErrorCode::Protected, "Base snaps are managed by snapd and cannot be removed here");
  std::vector<Arg> args = {"remove", name};
  if (purge) args.emplace_back("--purge");
  Plan p = snap_plan("Remove snap " + name,
                     purge ? "Remove the snap without keeping an automatic data snapshot."
                           : "Remove the snap. snapd keeps a data snapshot for 31 days.",
                     purge ? Risk::High : Risk::Medium);
  p.add_step(Step::make("snap", std::move(args)))
      .set_recovery(purge ? "No snapshot is kept with --purge."
                          : "Restore data with 'snap saved' / 'snap restore <id>' after reinstalling.");
  return std::move(p).finish();
}

AppResult<Plan> snap_refresh(const std::optional<std::string>& name) {
  if (name)
    if (auto r = core::util::validate_snap_name(*name); !r) return std::move(r).error();
  // Without a name the command is a bare "snap refresh", which updates all installed snaps. The
  // undo text therefore keeps a placeholder instead of a name.
  std::vector<Arg> args = {"refresh"};
  if (name) args.push_back(*name);
  Plan p = snap_plan(name ? "Update snap " + *name : std::string("Update all snaps"),
                     "Refresh snaps to the latest revision in their channel.", Risk::Low);
  p.add_step(Step::make("snap", std::move(args))).set_undo("Revert a snap with 'snap revert <name>'");
  return std::move(p).finish();
}

AppResult<Plan> snap_switch(const std::string& name, const std::string& channel) {
  if (auto r = core::util::validate_snap_name(name); !r) return std::move(r).error();
  if (auto r = core::util::validate_snap_channel(channel); !r) return std::move(r).error();
  Plan p = snap_plan(fmt::format("Switch {} to {}", name, channel), "Change the tracking channel and refresh.",
                     Risk::Medium);
  // "snap refresh --channel" changes the tracked channel and fetches its revision in one step.
  // "snap switch" would change only the tracking and leave the installed revision in place.
  p.add_step(Step::make("snap", {"refresh", name, Arg::opt("--channel=" + channel)}));
  return std::move(p).finish();
}

AppResult<Plan> snap_revert(const std::string& name) {
  if (auto r = core::util::validate_snap_name(name); !r) return std::move(r).error();
  Plan p = snap_plan("Revert snap " + name, "Return to the previously installed revision.", Risk::Low);
  // No revision is given, so snapd goes back to the one used before the current.
  p.add_step(Step::make("snap", {"revert", name}));
  return std::move(p).finish();
}

// Connect and disconnect differ only in the verb; the arguments follow as plug, then slot. Without
// a slot only the plug is passed and snapd works out the other side.
AppResult<Plan> snap_connect(const std::string& plug, const std::optional<std::string>& slot, bool connect) {
  if (auto r = check_plug(plug); !r) return std::move(r).error();
  if (slot)
    if (auto r = check_slot(*slot); !r) return std::move(r).error();
  std::vector<Arg> args = {connect ? "connect" : "disconnect", plug};
  if (slot) args.push_back(*slot);
  Plan p = snap_plan(fmt::format("{} {}", connect ? "Connect" : "Disconnect", plug),
                     "Change a snap interface permission.", Risk::Low);
  p.add_step(Step::make("snap", std::move(args)));
  return std::move(p).finish();
}

AppResult<Plan> flatpak_install(const std::string& remote, const std::string& app, const Machine& m) {
  if (auto r = core::util::validate_flatpak_id(app); !r) return std::move(r).error();
  if (auto r = check_remote(remote); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  Plan p = software_plan("Install " + app, "Install a Flatpak application (per-user).", Risk::Medium);
  p.cancellable = true;
  // The plan runs without a terminal to answer on, hence -y and --noninteractive. --user keeps the
  // install in the user's own space, so polkit is not set, and the undo names the same scope.
  p.add_step(Step::make("flatpak", {"install", "--user", "-y", "--noninteractive", remote, app}))
      .set_undo("flatpak uninstall --user " + app);
  return std::move(p).finish();
}

// Unlike the install, this names no scope, so flatpak also considers system-wide installations.
// That is why the plan is marked for polkit. Deleting the app's data raises the risk to High.
AppResult<Plan> flatpak_remove(const std::string& app, bool delete_data, const Machine& m) {
  if (auto r = core::util::validate_flatpak_id(app); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  std::vector<Arg> args = {"uninstall", "-y", "--noninteractive"};
  if (delete_data) args.emplace_back("--delete-data");
  args.push_back(app);
  Plan p = software_plan("Remove " + app, "Uninstall a Flatpak application.", delete_data ? Risk::High : Risk::Medium);
  p.polkit = true;
  p.add_step(Step::make("flatpak", std::move(args)));
  return std::move(p).finish();
}

AppResult<Plan> flatpak_update(const std::optional<std::string>& app, const Machine& m) {
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  if (app)
    if (auto r = core::util::validate_flatpak_id(*app); !r) return std::move(r).error();
  std::vector<Arg> args = {"update", "-y", "--noninteractive"};
  // Without an app id flatpak updates all installed apps and runtimes, so the id is appended only
  // when one was given.
  if (app) args.push_back(*app);
  Plan p = software_plan("Update Flatpak apps", "Update Flatpak applications and runtimes.", Risk::Low);
  p.polkit = true;
  p.cancellable = true;
  p.add_step(Step::make("flatpak", std::move(args)));
  return std::move(p).finish();
}

AppResult<Plan> flatpak_add_flathub(const Machine& m) {
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  Plan p = software_plan("Add Flathub remote", "Add the Flathub repository for the current user.", Risk::Low);
  // --if-not-exists makes a repeated run succeed without change. The remote must keep the name
  // "flathub", because install_from_manifest installs from a remote of that name.
  p.add_step(Step::make("flatpak", {"remote-add", "--user", "--if-not-exists", "flathub", std::string(kFlathubRepo)}));
  return std::move(p).finish();
}

AppResult<Plan> flatpak_remote_remove(const std::string& remote, const Machine& m) {
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  // The name is checked before it is placed in the command, as remote-delete receives it as a
  // plain argument.
  if (auto r = check_remote(remote); !r) return std::move(r).error();
  Plan p = software_plan("Remove remote " + remote,
                         "Remove a Flatpak remote. Apps installed from it can no longer update.", Risk::Medium);
  p.polkit = true;
  p.add_step(Step::make("flatpak", {"remote-delete", remote}));
  return std::move(p).finish();
}

AppResult<Plan> flatpak_override(const std::string& app, const std::string& permission, bool allow, const Machine& m) {
  if (auto r = core::util::validate_flatpak_id(app); !r) return std::move(r).error();
  if (auto r = require_tool(m.host, "flatpak"); !r) return std::move(r).error();
  // Only permissions in override_arg's table get through. An unknown one is refused here, so the
  // caller's text never reaches the command on its own.
  auto arg = override_arg(permission, allow);
  if (!arg) return AppError::make(ErrorCode::InvalidInput, "Unsupported permission");
  Plan p = software_plan(fmt::format("{} {} for {}", allow ? "Allow" : "Deny", permission, app),
                         "Apply a per-user Flatpak permission override.", Risk::Low);
  p.add_step(Step::make("flatpak", {"override", "--user", Arg::opt(std::move(*arg)), app}))
      .set_undo("flatpak override --user --reset " + app);
  return std::move(p).finish();
}

// All names and channels are validated before the host is asked anything, so one bad entry rejects
// the whole manifest and no partial plan is built.
AppResult<Plan> install_from_manifest(const core::store::Manifest& manifest, const Machine& m) {
  for (const auto& name : manifest.apt)
    if (auto r = core::util::validate_package(name); !r) return std::move(r).error();
  for (const auto& snap : manifest.snap)
    if (auto r = core::util::validate_snap_name(snap.name); !r) return std::move(r).error();
  for (const auto& id : manifest.flatpak)
    if (auto r = core::util::validate_flatpak_id(id); !r) return std::move(r).error();
  for (const auto& snap : manifest.snap)
    if (snap.channel)
      if (auto r = core::util::validate_snap_channel(*snap.channel); !r) return std::move(r).error();

  // Asked only when there is something to look up.
  const auto installed =
      manifest.apt.empty() ? std::unordered_set<std::string>{} : software::installed_package_names(m.host);
  // The architecture suffix is removed for the lookup only. The full name goes into the list, so
  // apt still installs the architecture that the manifest asked for.
  std::vector<std::string> missing;
  for (const auto& name : manifest.apt)
    if (!installed.count(std::string(bare_name(name)))) missing.push_back(name);

  // A manifest is a file the user imports: its packages are held to what apt
  // says installing them would take away, as any other install is.
  std::optional<AptPreview> sim;
  // With nothing missing the simulation is skipped and sim stays empty, which later leaves out the
  // apt step. If the simulation returns an error, the whole restore fails, including its snaps and
  // Flatpak apps.
  if (!missing.empty()) {
    std::vector<std::string> sim_args = {"install"};
    sim_args.insert(sim_args.end(), missing.begin(), missing.end());
    auto guarded = guarded_simulation(m, sim_args);
    if (!guarded) return std::move(guarded).error();
    sim = std::move(*guarded);
  }
  // The simulation has to come first because the risk depends on it: a restore that makes apt
  // remove a package is High, any other is Medium.
  Plan p = software_plan("Restore software from manifest",
                         "Reinstall applications listed in a saved software manifest.",
                         sim && !sim->removed.empty() ? Risk::High : Risk::Medium);
  p.privileged = true;
  if (sim) {
    // The "--" separates the package names from apt's options. The names are the same ones that
    // were simulated, so the preview lines describe this very step.
    std::vector<Arg> args = {"install", "--"};
    args.insert(args.end(), missing.begin(), missing.end());
    p.add_step(apt_step(std::move(args)))
        .detail(fmt::format("APT: {} to install: {}", core::util::count_of(missing.size(), "package"), fmt::join(missing, ", ")))
        .extend_details(sim->lines);
    guard_removals(p, sim->removed);
  }
  // Each snap gets its own step, because channel and classic confinement are set per snap and
  // could not differ within one command. Snaps are not compared with what is installed.
  for (const auto& snap : manifest.snap) {
    std::vector<Arg> args = {"install", snap.name};
    if (snap.channel) args.push_back(Arg::opt("--channel=" + *snap.channel));
    if (snap.classic) args.emplace_back("--classic");
    p.add_step(Step::make("snap", std::move(args))).detail("Snap: " + snap.name);
  }
  // The whole plan runs as root, and a per-user install belongs to the user:
  // root has no Flathub remote of its own, and its apps are not the user's.
  if (!manifest.flatpak.empty() && m.host.has_tool("flatpak")) {
    // The first "--" ends runuser's options; what follows is the flatpak command, whose --user
    // must not be read by runuser. All ids share one remote and so fit in one step.
    std::vector<Arg> args = {"-u", core::util::current_user(), "--",     "flatpak", "install", "--user",
                             "-y", "--noninteractive",         "flathub"};
    args.insert(args.end(), manifest.flatpak.begin(), manifest.flatpak.end());
    p.add_step(Step::make("runuser", std::move(args)));
  }
  if (p.steps.empty()) p.detail("Everything in the manifest is already installed.");
  return std::move(p).finish();
}

AppResult<Plan> launch_app(const std::string& desktop_id, const Machine& m) {
  // The character set has no slash, so the id cannot carry a folder.
  // "org.gnome.Calculator.desktop" passes; "Calculator" and "apps/x.desktop" do not.
  static const Regex re(R"(^[A-Za-z0-9_.\-]+\.desktop$)", Regex::kDollarEndOnly);
  if (auto r = core::util::ensure_valid(re.search(desktop_id), "desktop entry", desktop_id); !r)
    return std::move(r).error();
  // The lookup runs after the pattern check, so it only ever sees a plain file name.
  if (!software::find_desktop_file(m.host, desktop_id))
    return AppError::make(ErrorCode::InvalidInput, "Application launcher not found");
  Plan p = software_plan("Launch " + desktop_id, "Start the application via its desktop launcher.", Risk::Low);
  // The plan holds no command step, so it is marked native like those made by native_plan for
  // services.
  p.native = true;
  return std::move(p).finish();
}

}  // namespace actions::plan
