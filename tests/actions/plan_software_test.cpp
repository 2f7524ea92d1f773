// Snap, Flatpak, manifest and launcher plans, action by action: the exact
// refusal of the first failing check, or the whole plan. flatpak is absent
// here, so its missing-program refusals are real; the Flatpak plans and the
// installed packages come from fake tools in a private tool folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/folders.hpp"
#include "modules/fake_tools.hpp"
#include "plan_support.hpp"
#include "support/fixtures.hpp"

namespace {

using core::ErrorCode;
using plan_support::expected_plan;
using plan_support::json;
using plan_support::step;

// Fixes the category to "software". A case that gives no risk, polkit or commands passes nothing
// for it, so what is expected there is decided in expected_plan.
json sw_plan(const json& fields) { return expected_plan("software", fields); }

// The same seven arguments as in sw_apt_args, but as the text a command line shows. The trailing
// space lets a case append "install -- ..." directly. The manifest test compares both forms, so a
// changed apt option has to be changed in both places.
const std::string kSwAptPrefix = "-y -o APT::Status-Fd=1 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold ";

// Puts the fixed apt options first and the caller's arguments after them, since the plans are
// compared argument by argument and in order. {"install", "--", "bash"} gives ten arguments: seven
// options, then those three.
std::vector<std::string> sw_apt_args(std::vector<std::string> tail) {
  // Each -o and its value are two separate arguments. Status-Fd=1 makes apt write its progress
  // records to standard output. confdef together with confold lets dpkg settle changed
  // configuration files without a question, keeping the old file where there is no default choice.
  std::vector<std::string> a = {"-y", "-o", "APT::Status-Fd=1", "-o", "Dpkg::Options::=--force-confdef", "-o",
                                "Dpkg::Options::=--force-confold"};
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

}  // namespace

// Several requests carry two faults, and the expected message shows which check runs first. The
// switch to channel "bad" of a snap named "--x" is refused for its name. "Core22" is an invalid
// name, while the well-formed "core22" gets as far as the protection check.
TEST(PlanSoftware, RefusalsInCheckOrder) {
  // The rows that expect "'flatpak' is not installed" would fail where the program exists. The
  // skip covers the whole test, so on such a machine the snap, manifest and launcher refusals are
  // not run either.
  if (core::exec::command_exists("flatpak")) GTEST_SKIP() << "flatpak is installed here";
  zorq_test::TempDir root;
  actions::plan::Machine m;
  // Nothing is written below this root, so "none.desktop" passes the name check and then finds no
  // launcher there.
  m.host.root = root.path;
  // The rows for a missing program compare the hint as a fourth value. The rows for invalid input
  // and protected snaps give no hint.
  const std::string missing = "'flatpak' is not installed", hint = "Install it with: sudo apt install flatpak";
  // The order differs between actions. flatpak_install checks the ID, then the remote, then the
  // program, so "bad" wins over "--system". flatpak_remote_remove looks for the program first and
  // reports that even for "--system". flatpak_override checks the ID, then the program, then the
  // permission, so "Network" is not yet complained about here. A manifest is checked as apt, snap,
  // flatpak: with "-x" as snap and "y" as Flatpak ID, the snap is named.
  plan_support::expect_refusals(
      {
          {R"({"kind":"snap_install","name":"-x"})", ErrorCode::InvalidInput, "Invalid snap name: -x"},
          {R"({"kind":"snap_install","name":"Hello"})", ErrorCode::InvalidInput, "Invalid snap name: Hello"},
          {R"({"kind":"snap_install","name":"hello","channel":"--edge"})", ErrorCode::InvalidInput,
           "Invalid snap channel: --edge"},
          {R"({"kind":"snap_install","name":"hello","channel":""})", ErrorCode::InvalidInput, "Invalid snap channel: "},
          {R"({"kind":"snap_remove","name":"core22"})", ErrorCode::Protected,
           "Base snaps are managed by snapd and cannot be removed here"},
          {R"({"kind":"snap_remove","name":"snapd","purge":true})", ErrorCode::Protected,
           "Base snaps are managed by snapd and cannot be removed here"},
          {R"({"kind":"snap_remove","name":"Core22"})", ErrorCode::InvalidInput, "Invalid snap name: Core22"},
          {R"({"kind":"snap_refresh","name":""})", ErrorCode::InvalidInput, "Invalid snap name: "},
          {R"({"kind":"snap_switch","name":"--x","channel":"bad"})", ErrorCode::InvalidInput, "Invalid snap name: --x"},
          {R"({"kind":"snap_switch","name":"x","channel":"bad"})", ErrorCode::InvalidInput, "Invalid snap channel: bad"},
          {R"({"kind":"snap_revert","name":"a b"})", ErrorCode::InvalidInput, "Invalid snap name: a b"},
          // No plug or slot may start like an option; the slot's snap part may be empty.
          {R"({"kind":"snap_connect","plug":"-x:y","connect":true})", ErrorCode::InvalidInput, "Invalid snap plug: -x:y"},
          {R"({"kind":"snap_connect","plug":":network","connect":true})", ErrorCode::InvalidInput,
           "Invalid snap plug: :network"},
          {R"({"kind":"snap_connect","plug":"--classic:x","slot":"-a:b","connect":true})", ErrorCode::InvalidInput,
           "Invalid snap plug: --classic:x"},
          {R"({"kind":"snap_connect","plug":"a:b","slot":"-a:b","connect":false})", ErrorCode::InvalidInput,
           "Invalid snap slot: -a:b"},
          {R"({"kind":"snap_connect","plug":"a:b","slot":"network","connect":true})", ErrorCode::InvalidInput,
           "Invalid snap slot: network"},
          {R"({"kind":"flatpak_install","remote":"--system","app":"bad"})", ErrorCode::InvalidInput,
           "Invalid Flatpak application ID: bad"},
          {R"({"kind":"flatpak_install","remote":"--system","app":"org.x.Y"})", ErrorCode::InvalidInput,
           "Invalid remote: --system"},
          {R"({"kind":"flatpak_install","remote":"_x","app":"org.x.Y"})", ErrorCode::InvalidInput, "Invalid remote: _x"},
          {R"({"kind":"flatpak_install","remote":"flathub","app":"org.x.Y"})", ErrorCode::MissingDependency, missing,
           hint},
          {R"({"kind":"flatpak_remove","app":"-org.x.Y"})", ErrorCode::InvalidInput,
           "Invalid Flatpak application ID: -org.x.Y"},
          {R"({"kind":"flatpak_remove","app":"org.x.Y","delete_data":true})", ErrorCode::MissingDependency, missing, hint},
          // The program comes first here, even before an invalid ID.
          {R"({"kind":"flatpak_update","app":"bad"})", ErrorCode::MissingDependency, missing, hint},
          {R"({"kind":"flatpak_update"})", ErrorCode::MissingDependency, missing, hint},
          {R"({"kind":"flatpak_add_flathub"})", ErrorCode::MissingDependency, missing, hint},
          {R"({"kind":"flatpak_remote_remove","remote":"--system"})", ErrorCode::MissingDependency, missing, hint},
          {R"({"kind":"flatpak_override","app":"x","permission":"Network","allow":true})", ErrorCode::InvalidInput,
           "Invalid Flatpak application ID: x"},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"Network","allow":true})",
           ErrorCode::MissingDependency, missing, hint},
          {R"({"kind":"install_from_manifest","manifest":{"apt":["ok","Bad"],"snap":[{"name":"-x"}]}})",
           ErrorCode::InvalidInput, "Invalid package name: Bad"},
          {R"({"kind":"install_from_manifest","manifest":{"apt":["ok"],"snap":[{"name":"-x"}],"flatpak":["y"]}})",
           ErrorCode::InvalidInput, "Invalid snap name: -x"},
          {R"({"kind":"install_from_manifest","manifest":{"flatpak":["org.a.B","--user"]}})", ErrorCode::InvalidInput,
           "Invalid Flatpak application ID: --user"},
          // The channel is checked with the other fields, before apt is asked.
          {R"({"kind":"install_from_manifest","manifest":{"apt":["zzz-none"],"snap":[{"name":"a"},{"name":"b","channel":"-x"}]}})",
           ErrorCode::InvalidInput, "Invalid snap channel: -x"},
          {R"({"kind":"launch_app","desktop_id":"firefox"})", ErrorCode::InvalidInput, "Invalid desktop entry: firefox"},
          {R"({"kind":"launch_app","desktop_id":"kde/app.desktop"})", ErrorCode::InvalidInput,
           "Invalid desktop entry: kde/app.desktop"},
          {R"({"kind":"launch_app","desktop_id":"none.desktop"})", ErrorCode::InvalidInput,
           "Application launcher not found"},
      },
      m);
}

// No fake snap is set up, so these plans have to come out the same whether or not the machine
// running the test has the program.
TEST(PlanSoftware, SnapPlans) {
  actions::plan::Machine m;
  // Leaving a field out differs from leaving it empty: without a channel there is no --channel
  // argument, while an empty channel is refused in the test above. "core2" can be removed although
  // "core22" is protected, so the protection must not match on the prefix "core". Purge adds
  // --purge, raises the risk from medium to high and changes the recovery text. Switching a
  // channel is planned as a refresh with --channel, and connect set to false selects "disconnect",
  // here without a slot.
  plan_support::expect_plans(
      {
          {R"({"kind":"snap_install","name":"code","channel":"latest/edge","classic":true})",
           sw_plan({{"title", "Install snap code"},
                          {"summary", "Install an application from the Snap Store."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("snap", {"install", "code", "--channel=latest/edge", "--classic"})}},
                          {"warnings", {"Classic confinement gives this snap full access to your system, like a "
                                        "traditional package."}},
                          {"undo", "snap remove code"},
                          {"commands", {"snap install code --channel=latest/edge --classic"}}})},
          {R"({"kind":"snap_install","name":"hello"})",
           sw_plan({{"title", "Install snap hello"},
                          {"summary", "Install an application from the Snap Store."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("snap", {"install", "hello"})}},
                          {"undo", "snap remove hello"}})},
          {R"({"kind":"snap_remove","name":"core2"})",
           sw_plan({{"title", "Remove snap core2"},
                          {"summary", "Remove the snap. snapd keeps a data snapshot for 31 days."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("snap", {"remove", "core2"})}},
                          {"recovery", "Restore data with 'snap saved' / 'snap restore <id>' after reinstalling."}})},
          {R"({"kind":"snap_remove","name":"hello","purge":true})",
           sw_plan({{"title", "Remove snap hello"},
                          {"summary", "Remove the snap without keeping an automatic data snapshot."},
                          {"risk", "high"},
                          {"polkit", true},
                          {"steps", {step("snap", {"remove", "hello", "--purge"})}},
                          {"recovery", "No snapshot is kept with --purge."}})},
          {R"({"kind":"snap_refresh"})",
           sw_plan({{"title", "Update all snaps"},
                          {"summary", "Refresh snaps to the latest revision in their channel."},
                          {"polkit", true},
                          {"steps", {step("snap", {"refresh"})}},
                          {"undo", "Revert a snap with 'snap revert <name>'"}})},
          {R"({"kind":"snap_refresh","name":"hello"})",
           sw_plan({{"title", "Update snap hello"},
                          {"summary", "Refresh snaps to the latest revision in their channel."},
                          {"polkit", true},
                          {"steps", {step("snap", {"refresh", "hello"})}},
                          {"undo", "Revert a snap with 'snap revert <name>'"}})},
          {R"({"kind":"snap_switch","name":"hello","channel":"2.0/beta"})",
           sw_plan({{"title", "Switch hello to 2.0/beta"},
                          {"summary", "Change the tracking channel and refresh."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("snap", {"refresh", "hello", "--channel=2.0/beta"})}}})},
          {R"({"kind":"snap_revert","name":"hello"})",
           sw_plan({{"title", "Revert snap hello"},
                          {"summary", "Return to the previously installed revision."},
                          {"polkit", true},
                          {"steps", {step("snap", {"revert", "hello"})}}})},
          {R"({"kind":"snap_connect","plug":"vlc:camera","slot":":camera","connect":true})",
           sw_plan({{"title", "Connect vlc:camera"},
                          {"summary", "Change a snap interface permission."},
                          {"polkit", true},
                          {"steps", {step("snap", {"connect", "vlc:camera", ":camera"})}}})},
          {R"({"kind":"snap_connect","plug":"vlc:camera","connect":false})",
           sw_plan({{"title", "Disconnect vlc:camera"},
                          {"summary", "Change a snap interface permission."},
                          {"polkit", true},
                          {"steps", {step("snap", {"disconnect", "vlc:camera"})}}})},
      },
      m);
}

// With flatpak found, requests get past the program check, so this test can compare whole plans
// and also reach the refusals that lie behind that check.
TEST(PlanSoftware, FlatpakPlansWithTheProgramPresent) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The script does nothing but succeed. Its presence is what the plans need, and the check on
  // tools.calls() at the end fails if planning runs it.
  tools.add("flatpak", "exit 0\n");
  // The machine looks programs up through the host of the fake tools, so flatpak is found even
  // where the real one is absent.
  actions::plan::Machine m{.host = tools.host()};
  // Builds the expected plan for an override of org.x.Y, the app used in all override rows below.
  // Title and argument are what varies between them. The undo text stays the same because --reset
  // clears the app's per-user overrides as a whole, whichever permission was changed.
  auto override_plan = [](const std::string& title, const std::string& arg) {
    return sw_plan({{"title", title},
                          {"summary", "Apply a per-user Flatpak permission override."},
                          {"steps", {step("flatpak", {"override", "--user", arg, "org.x.Y"})}},
                          {"undo", "flatpak override --user --reset org.x.Y"}});
  };
  // The permission name decides the flag family. "network" and "ipc" use --share or --unshare,
  // "wayland" is denied with --nosocket, "devices", "dri" and "bluetooth" use --device or
  // --nodevice, and "xdg-download" and "host-etc" use --filesystem or --nofilesystem. "devices" is
  // the one whose value changes, to "all". Installing passes --user and expects no polkit, while
  // removing an app has no --user and does expect it. Deleting the data also raises the risk from
  // medium to high.
  plan_support::expect_plans(
      {
          {R"({"kind":"flatpak_install","remote":"flathub","app":"org.x.Y"})",
           sw_plan({{"title", "Install org.x.Y"},
                          {"summary", "Install a Flatpak application (per-user)."},
                          {"risk", "medium"},
                          {"cancellable", true},
                          {"steps", {step("flatpak", {"install", "--user", "-y", "--noninteractive", "flathub", "org.x.Y"})}},
                          {"undo", "flatpak uninstall --user org.x.Y"},
                          {"commands", {"flatpak install --user -y --noninteractive flathub org.x.Y"}}})},
          {R"({"kind":"flatpak_remove","app":"org.x.Y","delete_data":true})",
           sw_plan({{"title", "Remove org.x.Y"},
                          {"summary", "Uninstall a Flatpak application."},
                          {"risk", "high"},
                          {"polkit", true},
                          {"steps", {step("flatpak", {"uninstall", "-y", "--noninteractive", "--delete-data", "org.x.Y"})}}})},
          {R"({"kind":"flatpak_remove","app":"org.x.Y"})",
           sw_plan({{"title", "Remove org.x.Y"},
                          {"summary", "Uninstall a Flatpak application."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("flatpak", {"uninstall", "-y", "--noninteractive", "org.x.Y"})}}})},
          {R"({"kind":"flatpak_update","app":"org.x.Y"})",
           sw_plan({{"title", "Update Flatpak apps"},
                          {"summary", "Update Flatpak applications and runtimes."},
                          {"polkit", true},
                          {"cancellable", true},
                          {"steps", {step("flatpak", {"update", "-y", "--noninteractive", "org.x.Y"})}}})},
          {R"({"kind":"flatpak_update"})",
           sw_plan({{"title", "Update Flatpak apps"},
                          {"summary", "Update Flatpak applications and runtimes."},
                          {"polkit", true},
                          {"cancellable", true},
                          {"steps", {step("flatpak", {"update", "-y", "--noninteractive"})}}})},
          {R"({"kind":"flatpak_add_flathub"})",
           sw_plan({{"title", "Add Flathub remote"},
                          {"summary", "Add the Flathub repository for the current user."},
                          {"steps", {step("flatpak", {"remote-add", "--user", "--if-not-exists", "flathub",
                                                      "https://dl.flathub.org/repo/flathub.flatpakrepo"})}}})},
          {R"({"kind":"flatpak_remote_remove","remote":"my-remote_2"})",
           sw_plan({{"title", "Remove remote my-remote_2"},
                          {"summary", "Remove a Flatpak remote. Apps installed from it can no longer update."},
                          {"risk", "medium"},
                          {"polkit", true},
                          {"steps", {step("flatpak", {"remote-delete", "my-remote_2"})}}})},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"devices","allow":false})",
           override_plan("Deny devices for org.x.Y", "--nodevice=all")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"devices","allow":true})",
           override_plan("Allow devices for org.x.Y", "--device=all")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"network","allow":false})",
           override_plan("Deny network for org.x.Y", "--unshare=network")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"ipc","allow":true})",
           override_plan("Allow ipc for org.x.Y", "--share=ipc")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"wayland","allow":false})",
           override_plan("Deny wayland for org.x.Y", "--nosocket=wayland")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"dri","allow":false})",
           override_plan("Deny dri for org.x.Y", "--nodevice=dri")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"bluetooth","allow":true})",
           override_plan("Allow bluetooth for org.x.Y", "--device=bluetooth")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"xdg-download","allow":false})",
           override_plan("Deny xdg-download for org.x.Y", "--nofilesystem=xdg-download")},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"host-etc","allow":true})",
           override_plan("Allow host-etc for org.x.Y", "--filesystem=host-etc")},
      },
      m);
  // The first three requests gave a missing program in the refusal test; now the same input
  // reaches the field checks. Permission names are matched with their case, so "Network" is
  // refused where "network" is accepted. "all" is no permission name, although "devices" turns
  // into --device=all.
  plan_support::expect_refusals(
      {
          {R"({"kind":"flatpak_update","app":"bad"})", ErrorCode::InvalidInput, "Invalid Flatpak application ID: bad"},
          {R"({"kind":"flatpak_remote_remove","remote":"--system"})", ErrorCode::InvalidInput, "Invalid remote: --system"},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"Network","allow":true})", ErrorCode::InvalidInput,
           "Unsupported permission"},
          {R"({"kind":"flatpak_override","app":"org.x.Y","permission":"all","allow":true})", ErrorCode::InvalidInput,
           "Unsupported permission"},
      },
      m);
  // Planning only looked the program up.
  EXPECT_EQ(tools.calls(), "");
}

// Runs in three phases on one machine, and their order matters: first no flatpak in the tool
// folder, then a fake one added to it, last a different host without dpkg-query. A case moved to
// another phase would need another expected plan.
TEST(PlanSoftware, ManifestInstallsWhatIsMissing) {
  // The two letters before each name are dpkg's wanted and actual state. The second letter decides
  // here: "ii" and "hi" count as installed, "rc" does not, and a package that is not listed, such
  // as zzz, is missing.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // bash and held-pkg (on hold) are installed, libfoo under its plain name, rc-pkg only has its configuration left.
  tools.prints("dpkg-query", "ii  bash\nhi  held-pkg\nii  libfoo\nrc  rc-pkg\n");
  actions::plan::Machine m{.host = tools.host()};
  // Collects the arguments of each preview request for the checks further down. The lambda holds a
  // reference to it, so it has to live as long as m.preview can be called.
  std::vector<std::vector<std::string>> asked;
  // Takes the place of apt's simulation and gives the same answer whatever is asked. That is why
  // "Install (1): zzz" is expected even in the last case, where the package is bash.
  m.preview = [&asked](const std::vector<std::string>& args) {
    asked.push_back(args);
    // The canned text goes through preview_of, so the expected detail line comes from reading
    // apt's "Inst" line and is not supplied ready-made.
    return actions::plan::preview_of(actions::plan::SimOutput{"Inst zzz (1 Debian:12/stable [amd64])\n", "", 0});
  };
  // The flatpak step names the account that plans it. Reading the name at run time keeps the
  // expected plan right for whoever runs the test.
  const std::string user = core::util::current_user();
  // Of the six apt entries bash, held-pkg and libfoo:amd64 drop out, the last because its name
  // without the architecture is listed as installed. rc-pkg and both zzz stay, as duplicates are
  // not merged. "classic":false must give the same step as no classic field at all.
  const std::string manifest =
      R"({"kind":"install_from_manifest","manifest":{"apt":["bash","held-pkg","libfoo:amd64","rc-pkg","zzz","zzz"],)"
      R"("snap":[{"name":"firefox","channel":"latest/stable","classic":false},{"name":"code","classic":true}],)"
      R"("flatpak":["org.gimp.GIMP","org.x.Y"]}})";
  // Holds what the manifest plans share, so a case gives just its steps, details or commands. Risk
  // and privileged stay the same even when nothing is left to install.
  auto base = [](json fields) {
    json p = sw_plan({{"title", "Restore software from manifest"},
                            {"summary", "Reinstall applications listed in a saved software manifest."},
                            {"risk", "medium"},
                            {"privileged", true}});
    // Adds a field or replaces one of the same name. This happens after expected_plan has run, so
    // nothing it works out from its own input can take these steps into account.
    for (const auto& [k, v] : fields.items()) p[k] = v;
    return p;
  };
  // The "--" ends apt's options before names that come from a manifest. The preview request
  // checked below has the same names in the same order but no "--".
  json apt = step("apt-get", sw_apt_args({"install", "--", "rc-pkg", "zzz", "zzz"}), "apt_status_fd");
  // Kept as an array so that the cases can place the two steps one by one after the apt step.
  // There is one step per snap, because channel and classic belong to a single snap.
  json snaps = {step("snap", {"install", "firefox", "--channel=latest/stable"}), step("snap", {"install", "code", "--classic"})};
  // The order is the apt names, then the preview's summary, then the snaps. The 3 counts zzz
  // twice, whereas the 1 comes from the canned preview. Flatpak entries add no line, so the same
  // details serve with and without flatpak.
  json details = {"APT: 3 packages to install: rc-pkg, zzz, zzz", "Install (1): zzz", "Snap: firefox", "Snap: code"};

  // Without flatpak the Flatpak entries are left out silently.
  plan_support::expect_plans(
      {
          {manifest, base({{"steps", {apt, snaps[0], snaps[1]}}, {"details", details}})},
          {R"({"kind":"install_from_manifest","manifest":{}})",
           base({{"details", {"Everything in the manifest is already installed."}},
                 {"commands", json::array()}})},
          {R"({"kind":"install_from_manifest","manifest":{"apt":["bash","held-pkg"],"flatpak":["org.x.Y"]}})",
           base({{"details", {"Everything in the manifest is already installed."}}})},
      },
      m);

  // With flatpak: one step for all IDs, run as the user rather than root.
  tools.add("flatpak", "exit 0\n");
  // The plan as a whole is privileged, but --user has to reach the installation of the person who
  // asked, not that of root. The "--" ends runuser's own options, so those after it go to flatpak.
  json flatpak = step("runuser", {"-u", user, "--", "flatpak", "install", "--user", "-y", "--noninteractive", "flathub",
                                  "org.gimp.GIMP", "org.x.Y"});
  // The same manifest text gave three steps before and now gives four, so the program has to be
  // looked up anew for each plan. The command lines of this privileged plan start with "[admin]",
  // unlike those of the snap and Flatpak plans above.
  plan_support::expect_plans(
      {{manifest,
        base({{"steps", {apt, snaps[0], snaps[1], flatpak}},
              {"details", details},
              {"commands", {"[admin] apt-get " + kSwAptPrefix + "install -- rc-pkg zzz zzz",
                            "[admin] snap install firefox --channel=latest/stable", "[admin] snap install code --classic",
                            "[admin] runuser -u " + user +
                                " -- flatpak install --user -y --noninteractive flathub org.gimp.GIMP org.x.Y"}}})},
       {R"({"kind":"install_from_manifest","manifest":{"flatpak":["org.x.Y"]}})",
        base({{"steps", {step("runuser", {"-u", user, "--", "flatpak", "install", "--user", "-y", "--noninteractive",
                                          "flathub", "org.x.Y"})}}})}},
      m);
  // The apt step keeps its environment, which the JSON form leaves out.
  auto r = plan_support::plan_text(manifest, m);
  // Stops the test if the plan was refused, because the next line reads its first step. That is
  // the apt step, as apt comes before the snaps.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->steps[0].env, (std::vector<std::pair<std::string, std::string>>{{"DEBIAN_FRONTEND", "noninteractive"}}));
  // apt is asked about the missing packages only, and not when none is missing.
  for (const auto& a : asked) EXPECT_EQ(a, (std::vector<std::string>{"install", "rc-pkg", "zzz", "zzz"}));
  // The loop above would also pass if nothing had been recorded, so this proves that the preview
  // was asked. Both checks have to stay before the last case, which asks about bash and would
  // break the comparison.
  EXPECT_FALSE(asked.empty());

  // When dpkg-query cannot be run every package counts as missing.
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  // Only the host is exchanged. The preview from above stays in place and still answers with zzz.
  m.host = none.host();
  // bash was dropped as installed in the earlier cases and now ends up in the apt step. The detail
  // line also covers the singular, "1 package" instead of "3 packages".
  plan_support::expect_plans(
      {{R"({"kind":"install_from_manifest","manifest":{"apt":["bash"]}})",
        base({{"steps", {step("apt-get", sw_apt_args({"install", "--", "bash"}), "apt_status_fd")}},
              {"details", {"APT: 1 package to install: bash", "Install (1): zzz"}}})}},
      m);
}

// Covers one launcher below the machine's root and one below the user's home, which are reached in
// different ways: the first through m.host.root, the second through HOME.
TEST(PlanSoftware, LaunchAppFindsLaunchersInEveryFolder) {
  zorq_test::TempDir home, root;
  // The home folder is not taken from m.host.root, so it needs a variable of its own. home is
  // declared before env and therefore outlives it, which keeps the path text valid.
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  actions::plan::Machine m;
  m.host.root = root.path;
  // The path has no leading slash on purpose: joined to root.path, an absolute path would replace
  // it and point into the real system.
  zorq_test::write_file(root.path / "var/lib/snapd/desktop/applications/snap_app.desktop", "[Desktop Entry]\n");
  zorq_test::write_file(home.path / ".local/share/applications/org.mine.App.desktop", "[Desktop Entry]\n");
  // The expected plan for a launcher has no steps. It is marked native, and a fixed sentence
  // stands where other plans show their command lines.
  auto launch = [](const std::string& id) {
    return sw_plan({{"title", "Launch " + id},
                          {"summary", "Start the application via its desktop launcher."},
                          {"native", true},
                          {"commands", {"(performed natively by Zerlap Orvan; no shell involved)"}}});
  };
  // The full ID with its ".desktop" ending is used both for the lookup and in the title.
  plan_support::expect_plans({{R"({"kind":"launch_app","desktop_id":"snap_app.desktop"})", launch("snap_app.desktop")},
                              {R"({"kind":"launch_app","desktop_id":"org.mine.App.desktop"})",
                               launch("org.mine.App.desktop")}},
                             m);
  // The form of the ID is checked before any folder is searched. "snap_app" is refused although
  // snap_app.desktop exists, so the ending is not added for the caller. "../x.desktop" is refused
  // for its form as well, while "gone.desktop" is well formed and fails in the search.
  plan_support::expect_refusals(
      {{R"({"kind":"launch_app","desktop_id":"snap_app"})", ErrorCode::InvalidInput, "Invalid desktop entry: snap_app"},
       {R"({"kind":"launch_app","desktop_id":"../x.desktop"})", ErrorCode::InvalidInput,
        "Invalid desktop entry: ../x.desktop"},
       {R"({"kind":"launch_app","desktop_id":"gone.desktop"})", ErrorCode::InvalidInput,
        "Application launcher not found"}},
      m);
}
