// Package, repository and update plans, action by action: the exact refusal
// of the first failing check, or the whole plan. The APT preview comes from
// recorded simulation text; dpkg-query and systemd-analyze are the machine's.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace ap = actions::plan;
using actions::Plan;
using actions::Risk;
using core::ErrorCode;

namespace {

// The constructor writes this with a trailing newline, while the refusals below spell package
// names from it without one, so the planner has to trim what it reads before comparing.
constexpr const char* kRelease = "6.1.0-zorq-amd64";
// Ends in a space so that a test can append the verb straight after it, as in kAptOptions +
// "upgrade". It is a std::string for the same reason: the expected commands are built with
// operator+.
const std::string kAptOptions = "apt-get -y -o APT::Status-Fd=1 -o Dpkg::Options::=--force-confdef -o "
                                "Dpkg::Options::=--force-confold ";

// A machine whose simulations answer `sim` (with `err` and `code`) and whose kernel is kRelease.
struct FakeMachine {
  // Temporary tree that stands in for the root of the file system. The host inside m refers to it
  // by path, so files a test adds later under root.path are seen by the next preview.
  zorq_test::TempDir root;
  std::string sim;
  // Standard error text of the simulation. It has no constructor argument; a test assigns it
  // before calling preview.
  std::string err;
  int32_t code = 0;
  // One entry for each simulation the planner asked for, its arguments joined by single spaces. An
  // empty vector therefore shows that no simulation ran, which some plans are held to.
  std::vector<std::string> asked;
  ap::Machine m;
  // Passing release as false leaves the osrelease file out altogether, which is how the tests get
  // a machine whose kernel release cannot be read.
  explicit FakeMachine(std::string output = "", bool release = true) : sim(std::move(output)) {
    if (release) zorq_test::write_file(root.path / "proc/sys/kernel/osrelease", std::string(kRelease) + "\n");
    m.host.root = root.path;
    // The lambda captures this, so a FakeMachine must stay where it was built: a copy would still
    // answer from, and record into, the first object. It reads sim, err and code at call time,
    // which lets a test change them after construction.
    m.preview = [this](const std::vector<std::string>& args) {
      std::string joined;
      for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
      asked.push_back(joined);
      // The recorded text goes through the real preview_of, so parsing of apt's lines and of its
      // errors is under test here too; only the run of apt itself is replaced.
      return ap::preview_of(ap::SimOutput{sim, err, code});
    };
  }
};

// Goes from JSON text to plan in one call. A parse error and a planning error come back through
// the same result, so a test that expects a refusal has to check the code and message to know
// which check spoke.
core::AppResult<Plan> preview(const std::string& text, const ap::Machine& m) {
  auto action = actions::Action::from_text(text);
  if (!action) return std::move(action).error();
  return ap::plan(*action, m);
}

// One row of a refusal table. sim is left empty for checks that need no simulation output, and
// then the fake machine reports no package changes.
struct Refusal {
  std::string action;
  ErrorCode code;
  std::string message;
  std::string sim = "";
};

// Each case gets its own FakeMachine, so no recorded state leaks between rows. ASSERT_FALSE
// returns from this helper alone: a case that unexpectedly yields a plan skips the remaining rows,
// but the calling test goes on.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    FakeMachine fake(c.sim);
    auto r = preview(c.action, fake.m);
    ASSERT_FALSE(r) << c.action;
    EXPECT_EQ(r.error().code, c.code) << c.action;
    EXPECT_EQ(r.error().message, c.message) << c.action;
    EXPECT_FALSE(r.error().detail) << c.action;
  }
}

// The expected wording is taken from the systemd-analyze of the machine running the tests, so it
// follows whatever version is installed. The "--" ends option parsing; without it "--help" would
// print help instead of being judged as a calendar expression.
std::string systemd_error(const std::string& expression) {
  auto out = core::exec::run("systemd-analyze", {"calendar", "--", expression}, std::chrono::seconds(30));
  return out ? core::util::trim(out->err) : std::string("systemd-analyze did not run");
}

}  // namespace

TEST(PlanPackages, RefusalsInCheckOrder) {
  // A std::string copy, because two string literals or a literal and a const char* cannot be
  // joined with +, and the rows below splice the release into raw strings.
  const std::string release = kRelease;
  // Rows with several faults pin the order: in "hello", "Bad", "-x" the first bad name is the one
  // reported. The row with a NUL gives its length, 22 characters of prefix plus 3 for a, NUL and
  // b, making 25, since a plain literal would stop at the NUL. The 65-character values and the
  // interval of 31 sit on the refused side of their limits.
  expect_refusals({
      {R"({"kind":"apt_install","packages":[]})", ErrorCode::InvalidInput, "No packages selected"},
      {R"({"kind":"apt_install","packages":["hello","Bad","-x"]})", ErrorCode::InvalidInput, "Invalid package name: Bad"},
      {R"({"kind":"apt_install","packages":["-y"]})", ErrorCode::InvalidInput, "Invalid package name: -y"},
      {R"({"kind":"apt_install","packages":["a\u0000b"]})", ErrorCode::InvalidInput, std::string("Invalid package name: a\0b", 25)},
      {R"({"kind":"apt_remove","packages":[]})", ErrorCode::InvalidInput, "No packages selected"},
      {R"({"kind":"apt_remove","packages":["--purge"]})", ErrorCode::InvalidInput, "Invalid package name: --purge"},
      {R"({"kind":"apt_reinstall","packages":[]})", ErrorCode::InvalidInput, "No packages selected"},
      {R"({"kind":"apt_upgrade","packages":["hello","B"]})", ErrorCode::InvalidInput, "Invalid package name: B"},
      {R"({"kind":"apt_hold","package":"","hold":true})", ErrorCode::InvalidInput, "Invalid package name: "},
      // Essential per dpkg: refused before the kernel test and the simulation.
      {R"({"kind":"apt_remove","packages":["hello","dpkg"]})", ErrorCode::Protected,
       "Refusing to remove essential/required packages: dpkg"},
      {R"({"kind":"apt_remove","packages":["apt"],"purge":true})", ErrorCode::Protected,
       "Refusing to remove essential/required packages: apt"},
      {R"({"kind":"apt_remove","packages":["hello","linux-image-)" + release + R"("]})", ErrorCode::Protected,
       "Refusing to remove the currently running kernel"},
      {R"({"kind":"apt_remove","packages":["zorq-a"]})", ErrorCode::Protected,
       "This would remove essential packages (bash); blocked", "Remv zorq-a [1]\nRemv bash [5.2]\n"},
      {R"({"kind":"apt_reinstall","packages":["zorq-a"]})", ErrorCode::Protected,
       "This would remove essential packages (dpkg); blocked", "Remv dpkg [1.21]\n"},
      {R"({"kind":"apt_autoremove"})", ErrorCode::Protected, "autoremove would remove the running kernel; blocked",
       "Remv libold [1]\nRemv linux-modules-" + release + " [1]\n"},
      {R"({"kind":"add_ppa","ppa":"ppa:Owner/name"})", ErrorCode::InvalidInput, "Invalid PPA: ppa:Owner/name"},
      {R"({"kind":"remove_ppa","ppa":"-ppa:a/b"})", ErrorCode::InvalidInput, "Invalid PPA: -ppa:a/b"},
      {R"({"kind":"add_ppa","ppa":"ppa:a/b\n"})", ErrorCode::InvalidInput, "Invalid PPA: ppa:a/b\n"},
      {R"({"kind":"add_ppa","ppa":"ppa:)" + std::string(65, 'a') + R"(/b"})", ErrorCode::InvalidInput,
       "Invalid PPA: ppa:" + std::string(65, 'a') + "/b"},
      // A value is shown by its first 80 characters.
      {R"({"kind":"add_ppa","ppa":")" + std::string(100, 'p') + R"("})", ErrorCode::InvalidInput,
       "Invalid PPA: " + std::string(80, 'p')},
      {R"({"kind":"set_auto_updates","enabled":true,"interval_days":31})", ErrorCode::InvalidInput,
       "Interval must be 0–30 days"},
      {R"({"kind":"set_update_schedule","on_calendar":""})", ErrorCode::InvalidInput, "Invalid OnCalendar expression: "},
      {R"({"kind":"set_update_schedule","on_calendar":")" + std::string(65, '*') + R"("})", ErrorCode::InvalidInput,
       "Invalid OnCalendar expression: " + std::string(65, '*')},
      {R"({"kind":"set_update_schedule","on_calendar":"daily;reboot"})", ErrorCode::InvalidInput,
       "Invalid OnCalendar expression: daily;reboot"},
      // Passes the pattern; systemd-analyze refuses it. "--help" must not
      // read as its option (which would succeed and stop upgrades).
      {R"({"kind":"set_update_schedule","on_calendar":"25:99"})", ErrorCode::InvalidInput,
       "Invalid schedule: " + systemd_error("25:99")},
      {R"({"kind":"set_update_schedule","on_calendar":"--help"})", ErrorCode::InvalidInput,
       "Invalid schedule: " + systemd_error("--help")},
  });
}

TEST(PlanPackages, KernelRulesWithAnUnreadableRelease) {
  // No release: no package is the running kernel's, but any autoremoval is refused.
  FakeMachine none("Remv libold [1]\n", false);
  // With an empty release, "linux-image-" is exactly the prefix plus the release. A plain
  // comparison would take it for the running kernel, so this name must still get a plan.
  EXPECT_TRUE(preview(R"({"kind":"apt_remove","packages":["linux-image-"]})", none.m));
  // libold has nothing to do with a kernel, yet the plan is refused: without a release the planner
  // cannot tell which removal would hit the running one.
  auto r = preview(R"({"kind":"apt_autoremove"})", none.m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "autoremove would remove the running kernel; blocked");
  // The refusal depends on there being something to remove. When the simulation is empty the
  // autoremove plan goes through even though the release is unknown.
  FakeMachine nothing("", false);
  auto ok = preview(R"({"kind":"apt_autoremove"})", nothing.m);
  ASSERT_TRUE(ok);
  // The unknown release shows up as empty parentheses in the reassurance line, which follows the
  // change summary.
  EXPECT_EQ(ok->details, (std::vector<std::string>{"No package changes required", "The running kernel () is always kept."}));
  // The running kernel's name may be reinstalled.
  FakeMachine fake;
  // Removing this same package is refused in RefusalsInCheckOrder; reinstalling it leaves the
  // kernel in place, so the rule does not apply.
  EXPECT_TRUE(preview(std::string(R"({"kind":"apt_reinstall","packages":["linux-image-)") + kRelease + R"("]})", fake.m));
}

TEST(PlanPackages, InstallWithRemovals) {
  // The bracket right after the name is the installed version and decides the group: hello has
  // none and counts as an install, zorq-x has [0.9] and counts as an upgrade. The Conf line
  // repeats hello and must not be counted again.
  FakeMachine fake("Inst hello (2.10-3 Debian:12/stable [amd64])\nInst zorq-x [0.9] (1.0 x [amd64])\n"
                   "Remv old-thing [1]\nConf hello (2.10-3)\n");
  auto p = preview(R"({"kind":"apt_install","packages":["hello","zorq-x"]})", fake.m);
  ASSERT_TRUE(p) << p.error().message;
  // The simulation is asked with bare arguments, while the real command further down adds the
  // options and a "--" before the names.
  EXPECT_EQ(fake.asked, std::vector<std::string>{"install hello zorq-x"});
  EXPECT_EQ(p->module, "software");
  EXPECT_EQ(p->title, "Install hello, zorq-x");
  EXPECT_EQ(p->summary, "Install packages and their dependencies with APT.");
  EXPECT_EQ(p->details, (std::vector<std::string>{"Install (1): hello", "Upgrade (1): zorq-x", "Remove (1): old-thing"}));
  EXPECT_EQ(p->warnings, std::vector<std::string>{"This will also REMOVE 1 package: old-thing"});
  // The removal of old-thing raises the risk; the same kind of install without a removal, tested
  // at the end, stays at Medium.
  EXPECT_EQ(p->risk, Risk::High);
  EXPECT_TRUE(p->privileged);
  EXPECT_FALSE(p->confirm_phrase);
  EXPECT_EQ(p->undo, "Remove with: apt remove hello zorq-x");
  EXPECT_EQ(p->recovery, "If installation fails mid-way run Updates → Repair (dpkg --configure -a, apt -f install).");
  EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] " + kAptOptions + "install -- hello zorq-x"});
  // The command text does not show the environment, so the step itself is checked. at() throws
  // when the step or the variable is missing, which fails the test instead of reading out of
  // bounds.
  EXPECT_EQ(p->steps.at(0).env.at(0).first, "DEBIAN_FRONTEND");

  FakeMachine plain("Inst hello (2.10-3 Debian:12/stable [amd64])\n");
  auto q = preview(R"({"kind":"apt_install","packages":["hello"]})", plain.m);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->risk, Risk::Medium);
  EXPECT_TRUE(q->warnings.empty());
}

// Three requests against removal lines: a purge that drags core packages along, a reinstall whose
// simulation removes something, and a plain remove of what was asked for.
TEST(PlanPackages, RemovalOfCorePackagesNeedsThePhrase) {
  FakeMachine fake("Remv zorq-a [1]\nRemv gdm3 [43.0]\nRemv sudo [1.9]\n");
  auto p = preview(R"({"kind":"apt_remove","packages":["zorq-a"],"purge":true})", fake.m);
  ASSERT_TRUE(p) << p.error().message;
  // Purge changes the verb given to the simulation as well as the one in the final command.
  EXPECT_EQ(fake.asked, std::vector<std::string>{"purge zorq-a"});
  EXPECT_EQ(p->title, "Purge zorq-a");
  EXPECT_EQ(p->summary, "Remove packages and their system-wide configuration files.");
  EXPECT_EQ(p->risk, Risk::Critical);
  EXPECT_EQ(p->confirm_phrase, "REMOVE");
  // zorq-a was asked for, so the first warning leaves it out and counts 2 of the 3 removed
  // packages. The second warning names the core ones as a quoted list in brackets.
  EXPECT_EQ(p->warnings, (std::vector<std::string>{
                             "This will also REMOVE 2 packages: gdm3, sudo",
                             R"(Core desktop/system packages would be removed: ["gdm3", "sudo"]. Your system may become unusable.)"}));
  EXPECT_EQ(p->undo, "Reinstall with: apt install zorq-a");
  EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] " + kAptOptions + "purge -- zorq-a"});

  // The simulation removes the very package that is to be reinstalled, a case that a remove
  // request would treat as expected.
  FakeMachine quiet("Remv zorq-a [1]\n");
  auto r = preview(R"({"kind":"apt_reinstall","packages":["zorq-a","zorq-b"]})", quiet.m);
  ASSERT_TRUE(r);
  EXPECT_EQ(quiet.asked, std::vector<std::string>{"install --reinstall zorq-a zorq-b"});
  EXPECT_EQ(r->title, "Reinstall zorq-a, zorq-b");
  // The removal is reported as a warning but does not raise the risk of a reinstall, unlike that
  // of an install.
  EXPECT_EQ(r->risk, Risk::Low);
  EXPECT_FALSE(r->undo);
  EXPECT_FALSE(r->confirm_phrase);
  // A reinstall means to take nothing away: any removal is named.
  EXPECT_EQ(r->warnings, std::vector<std::string>{"This will also REMOVE 1 package: zorq-a"});
  EXPECT_EQ(r->recovery, "Reinstall with apt install <package>. Purged configuration cannot be restored unless backed up.");
  EXPECT_EQ(r->commands, std::vector<std::string>{"[admin] " + kAptOptions + "install --reinstall -- zorq-a zorq-b"});

  FakeMachine rm("Remv zorq-a [1]\n");
  auto s = preview(R"({"kind":"apt_remove","packages":["zorq-a"]})", rm.m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "Remove zorq-a");
  EXPECT_EQ(s->summary, "Remove packages (configuration files are kept).");
  EXPECT_EQ(s->risk, Risk::Medium);
}

// apt-get -s purge prints "Purg" lines: each check on removed packages reads them as it reads "Remv" lines.
TEST(PlanPackages, PurgeLinesAreRemovals) {
  // The recorded output is read from a fixture, so the package names and their order expected
  // below must match that file.
  FakeMachine fake(zorq_test::read_file(zorq_test::fixture("actions/apt/purge_systemd.out")));
  auto p = preview(R"({"kind":"apt_remove","packages":["systemd"],"purge":true})", fake.m);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(fake.asked, std::vector<std::string>{"purge systemd"});
  EXPECT_EQ(p->risk, Risk::Critical);
  EXPECT_EQ(p->confirm_phrase, "REMOVE");
  // The two warnings cover different sets. systemd was requested, so it is missing from the list
  // of extra removals, but it is a core package and is still named in the second warning.
  EXPECT_EQ(p->warnings, (std::vector<std::string>{
                             "This will also REMOVE 4 packages: libnss-systemd, pkexec, systemd-timesyncd, systemd-sysv",
                             R"(Core desktop/system packages would be removed: ["systemd"]. Your system may become unusable.)"}));

  // The same two refusals as in RefusalsInCheckOrder, with each Remv replaced by Purg. A parser
  // that skipped these lines would let both plans through.
  expect_refusals({
      {R"({"kind":"apt_remove","packages":["zorq-a"],"purge":true})", ErrorCode::Protected,
       "This would remove essential packages (bash); blocked", "Purg zorq-a [1]\nPurg bash [5.2]\n"},
      {R"({"kind":"apt_autoremove","purge":true})", ErrorCode::Protected,
       "autoremove would remove the running kernel; blocked",
       "Purg libold [1]\nPurg linux-modules-" + std::string(kRelease) + " [1]\n"},
  });

  // Both line types in one simulation: the install is counted as usual and the purge line alone
  // brings the warning and the High risk.
  FakeMachine install("Inst hello (2.10-3 Debian:12/stable [amd64])\nPurg old-thing [1]\n");
  auto q = preview(R"({"kind":"apt_install","packages":["hello"]})", install.m);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->risk, Risk::High);
  EXPECT_EQ(q->warnings, std::vector<std::string>{"This will also REMOVE 1 package: old-thing"});
}

// Every plan that changes packages with apt, a manifest's included, is held
// to what the simulation says it would remove, whatever the plan is for.
TEST(PlanPackages, EveryAptPlanGuardsWhatItsSimulationRemoves) {
  // Pairs of an action and the simulation it must ask for. The requested names do not appear in
  // the removal lines used below, so that a remove request, which leaves its own packages out of
  // the warning, yields the same text as the other kinds.
  const struct {
    std::string action;
    std::string asked;
  } kinds[] = {
      {R"({"kind":"apt_install","packages":["sysvinit-core"]})", "install sysvinit-core"},
      {R"({"kind":"apt_remove","packages":["zorq-a"]})", "remove zorq-a"},
      {R"({"kind":"apt_reinstall","packages":["zorq-a"]})", "install --reinstall zorq-a"},
      {R"({"kind":"apt_upgrade"})", "upgrade"},
      {R"({"kind":"apt_upgrade","packages":["zorq-a"]})", "install --only-upgrade zorq-a"},
      {R"({"kind":"apt_full_upgrade"})", "dist-upgrade"},
      {R"({"kind":"apt_fix_broken"})", "-f install"},
      {R"({"kind":"apt_autoremove"})", "autoremove"},
      {R"({"kind":"install_from_manifest","manifest":{"apt":["zorq-not-installed"]}})",
       "install zorq-not-installed"},
  };
  // Names systemd alone: systemd-sysv and libpam-systemd also go in the simulation below, but they
  // do not count as core packages, so a match on part of a name would break this.
  const std::string core_warning =
      R"(Core desktop/system packages would be removed: ["systemd"]. Your system may become unusable.)";
  // Each kind is run through four simulated outcomes: a core removal, an ordinary removal, an
  // essential removal and a locked package manager. k.action is streamed into the checks because
  // the messages would otherwise not tell which kind failed.
  for (const auto& k : kinds) {
    // A core package goes: Critical, and the phrase must be typed.
    FakeMachine core("Remv systemd-sysv [252.38-1~deb12u1]\nRemv libpam-systemd [252]\nRemv systemd [252]\n"
                     "Inst sysvinit-core (3.06-4 Debian:12/stable [amd64])\n");
    auto p = preview(k.action, core.m);
    ASSERT_TRUE(p) << k.action << ": " << p.error().message;
    EXPECT_EQ(core.asked, std::vector<std::string>{k.asked}) << k.action;
    EXPECT_EQ(p->risk, Risk::Critical) << k.action;
    EXPECT_EQ(p->confirm_phrase, "REMOVE") << k.action;
    // The removed packages keep the order in which apt printed them; they are not sorted.
    EXPECT_EQ(p->removes, (std::vector<std::string>{"systemd-sysv", "libpam-systemd", "systemd"})) << k.action;
    EXPECT_EQ(p->warnings, (std::vector<std::string>{
                               "This will also REMOVE 3 packages: systemd-sysv, libpam-systemd, systemd", core_warning}))
        << k.action;
    // Searched for rather than compared as a whole, since the other lines differ by kind: the
    // simulation also installs a package, and autoremove adds its line about the running kernel.
    EXPECT_NE(std::find(p->details.begin(), p->details.end(), "Remove (3): systemd-sysv, libpam-systemd, systemd"),
              p->details.end())
        << k.action;

    // Any other removal is named in a warning, without the phrase.
    FakeMachine some("Remv libold1 [1]\n");
    auto q = preview(k.action, some.m);
    ASSERT_TRUE(q) << k.action << ": " << q.error().message;
    EXPECT_EQ(q->warnings, std::vector<std::string>{"This will also REMOVE 1 package: libold1"}) << k.action;
    EXPECT_EQ(q->removes, std::vector<std::string>{"libold1"}) << k.action;
    EXPECT_FALSE(q->confirm_phrase) << k.action;
    // The exact level depends on the kind, for example Low for a reinstall and High for a full
    // upgrade, so it is enough here that it is not Critical.
    EXPECT_NE(q->risk, Risk::Critical) << k.action;

    // An essential package goes (dpkg says bash is): refused.
    FakeMachine essential("Remv zorq-b [1]\nRemv bash [5.2]\n");
    // zorq-b comes first in the output but is not essential, so the message must name bash alone.
    // The answer relies on the package database of the machine running the tests.
    auto e = preview(k.action, essential.m);
    ASSERT_FALSE(e) << k.action;
    EXPECT_EQ(e.error().code, ErrorCode::Protected) << k.action;
    EXPECT_EQ(e.error().message, "This would remove essential packages (bash); blocked") << k.action;

    // apt's lock is held: no answer, no plan.
    FakeMachine busy;
    // Set after construction, which works because the preview lambda reads the members when it is
    // called. The standard output stays empty, so a planner that ignored the failure would wrongly
    // report that nothing changes.
    busy.err = "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n";
    busy.code = 100;
    auto b = preview(k.action, busy.m);
    ASSERT_FALSE(b) << k.action;
    EXPECT_EQ(b.error().code, ErrorCode::NotAvailable) << k.action;
    // Both the holder's name and its pid are picked out of apt's error line and put in the other
    // order: "process 4242 (unattended-upgr)" becomes "unattended-upgr (pid 4242)".
    EXPECT_EQ(b.error().message,
              "The package manager is busy: held by unattended-upgr (pid 4242). Try again when it has finished.")
        << k.action;
  }
}

TEST(PlanPackages, UpgradesAndMaintenance) {
  // One row per action, compared field by field below. The command is written without its "[admin]
  // " prefix, which the loop adds. The last two members have defaults, so a row spells them out
  // only when it differs.
  struct Case {
    std::string action;
    std::string sim;
    std::string asked;  // empty: no simulation
    std::string title;
    Risk risk;
    std::vector<std::string> details;
    std::vector<std::string> warnings;
    std::string command;
    // True in the rows for the index refresh and the download, which fetch data without changing
    // installed packages; the rows that install, remove or configure expect false.
    bool cancellable = false;
    std::string module = "updates";
  } cases[] = {
      {R"({"kind":"apt_upgrade"})", "Inst bash [5.2.15-2+b8] (5.2.15-2+b13 Debian [amd64])\nRemv old [1]\n", "upgrade",
       "Install all available updates", Risk::Medium, {"Upgrade (1): bash", "Remove (1): old"},
       {"This will also REMOVE 1 package: old"}, kAptOptions + "upgrade"},
      {R"({"kind":"apt_upgrade","packages":["bash","zsh"]})", "", "install --only-upgrade bash zsh", "Update bash, zsh",
       Risk::Medium, {"No package changes required"}, {}, kAptOptions + "install --only-upgrade -- bash zsh"},
      {R"({"kind":"apt_full_upgrade"})", "Remv a [1]\nRemv b [2]\n", "dist-upgrade", "Full upgrade (dist-upgrade)",
       Risk::High, {"Remove (2): a, b"}, {"This will also REMOVE 2 packages: a, b"}, kAptOptions + "dist-upgrade"},
      {R"({"kind":"apt_fix_broken"})", "", "-f install", "Repair broken dependencies", Risk::Medium,
       {"No package changes required"}, {}, kAptOptions + "-f install"},
      {R"({"kind":"apt_autoremove","purge":true})", "Remv libold1 [1]\n", "autoremove", "Remove unused dependencies",
       Risk::Medium, {"Remove (1): libold1", std::string("The running kernel (") + kRelease + ") is always kept."},
       {"This will also REMOVE 1 package: libold1"},
       kAptOptions + "autoremove --purge", false, "cleanup"},
      {R"({"kind":"apt_update_index"})", "", "", "Refresh package indexes", Risk::Low,
       {"Runs apt-get update; no packages are installed or removed."}, {}, kAptOptions + "update", true},
      {R"({"kind":"apt_download_only"})", "", "", "Download updates", Risk::Low, {}, {},
       kAptOptions + "upgrade --download-only", true},
      {R"({"kind":"dpkg_configure"})", "", "", "Finish interrupted installations", Risk::Medium, {}, {},
       "dpkg --configure -a --force-confdef --force-confold"},
      {R"({"kind":"apt_hold","package":"linux-generic","hold":false})", "", "", "Unhold linux-generic", Risk::Low, {}, {},
       "apt-mark unhold linux-generic"},
  };
  for (const auto& c : cases) {
    FakeMachine fake(c.sim);
    auto p = preview(c.action, fake.m);
    ASSERT_TRUE(p) << c.action << ": " << p.error().message;
    // An empty asked must turn into an empty vector, not into a vector holding one empty string,
    // or the rows without a simulation would fail. For autoremove with purge the simulation is
    // asked without the flag, though the command carries --purge.
    EXPECT_EQ(fake.asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked}) << c.action;
    EXPECT_EQ(p->module, c.module) << c.action;
    EXPECT_EQ(p->title, c.title) << c.action;
    EXPECT_EQ(p->risk, c.risk) << c.action;
    EXPECT_EQ(p->details, c.details) << c.action;
    EXPECT_EQ(p->warnings, c.warnings) << c.action;
    EXPECT_EQ(p->commands, std::vector<std::string>{"[admin] " + c.command}) << c.action;
    EXPECT_EQ(p->cancellable, c.cancellable) << c.action;
    EXPECT_TRUE(p->privileged);
    // None of the simulated removals in the table touches a core package, so even the High full
    // upgrade needs no typed phrase.
    EXPECT_FALSE(p->confirm_phrase) << c.action;
  }
}

TEST(PlanPackages, SmallPlansTextByText) {
  FakeMachine fake;
  // The partial directory holds unfinished downloads, and its content has to be counted with the
  // finished packages.
  std::filesystem::create_directories(fake.root.path / "var/cache/apt/archives/partial");
  zorq_test::write_file(fake.root.path / "var/cache/apt/archives/a.deb", std::string(1024, 'x'));
  zorq_test::write_file(fake.root.path / "var/cache/apt/archives/partial/b.deb", std::string(512, 'x'));
  auto clean = preview(R"({"kind":"apt_clean"})", fake.m);
  ASSERT_TRUE(clean);
  // 1024 + 512 = 1536 bytes, and 1536 / 1024 = 1.5, so the size is shown in units of 1024.
  EXPECT_EQ(clean->details, std::vector<std::string>{"Reclaimable: 1.5 KB"});
  EXPECT_EQ(clean->module, "cleanup");

  auto hold = preview(R"({"kind":"apt_hold","package":"firefox","hold":true})", fake.m);
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->summary, "Prevent this package from being upgraded.");
  EXPECT_EQ(hold->undo, "apt-mark unhold firefox");
  // apt-mark does not emit apt's status stream, so its output is followed line by line.
  EXPECT_EQ(hold->steps.at(0).progress, actions::ProgressParser::Lines);

  // The name uses a dot, a hyphen and a digit, so this accepted value marks the permitted side of
  // the PPA pattern whose refusals are tested above.
  auto add = preview(R"({"kind":"add_ppa","ppa":"ppa:owner/name.x-1"})", fake.m);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->title, "Add ppa:owner/name.x-1");
  EXPECT_EQ(add->risk, Risk::High);
  EXPECT_EQ(add->warnings, std::vector<std::string>{
                               "PPAs are third-party software sources. Only add PPAs you trust; they can replace system packages."});
  EXPECT_EQ(add->undo, "Remove with add-apt-repository --remove ppa:owner/name.x-1");
  EXPECT_EQ(add->commands, std::vector<std::string>{"[admin] add-apt-repository -y ppa:owner/name.x-1"});
  auto rm = preview(R"({"kind":"remove_ppa","ppa":"ppa:owner/name.x-1"})", fake.m);
  ASSERT_TRUE(rm);
  EXPECT_EQ(rm->title, "Remove ppa:owner/name.x-1");
  EXPECT_EQ(rm->risk, Risk::Medium);
  EXPECT_TRUE(rm->warnings.empty());
  // Adding offers an undo command, but removing offers none, so a caller must handle a plan whose
  // undo is absent.
  EXPECT_FALSE(rm->undo);
  EXPECT_EQ(rm->commands, std::vector<std::string>{"[admin] add-apt-repository -y --remove ppa:owner/name.x-1"});
}

TEST(PlanPackages, AutomaticUpdatePolicy) {
  // Starts out empty, so unattended-upgrade cannot be found until the test writes it there. This
  // keeps the result independent of what the real machine has installed.
  zorq_test::TempDir tools;
  FakeMachine fake;
  // Replaces the whole host that the constructor set up, so the fake root is passed again. The
  // preview lambda is a separate member of m and stays in place.
  fake.m.host = zorq_test::tools_host({tools.path}, fake.root.path);
  // Disabling needs no unattended-upgrade and writes zeros whatever the interval.
  auto off = preview(R"({"kind":"set_auto_updates","enabled":false,"download":true,"interval_days":30})", fake.m);
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->title, "Disable automatic updates");
  // download is true and the interval is 30 in the request, yet all three settings are "0":
  // turning updates off overrides both.
  EXPECT_EQ(off->details, (std::vector<std::string>{"APT::Periodic::Update-Package-Lists \"0\";",
                                                    "APT::Periodic::Download-Upgradeable-Packages \"0\";",
                                                    "APT::Periodic::Unattended-Upgrade \"0\";",
                                                    "The previous file is backed up to 20auto-upgrades.zorq-bak"}));
  EXPECT_TRUE(off->native);
  EXPECT_EQ(off->commands, std::vector<std::string>{"(performed natively by Zerlap Orvan; no shell involved)"});
  EXPECT_EQ(off->undo, "Restore 20auto-upgrades.zorq-bak");

  // The same host as before, now with updates enabled: the tool check applies to this direction
  // only, and its error carries an install command as recovery. The package there is called
  // unattended-upgrades, while the tool has no final s.
  auto missing = preview(R"({"kind":"set_auto_updates","enabled":true,"interval_days":1})", fake.m);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'unattended-upgrade' is not installed");
  EXPECT_EQ(missing.error().recovery, "Install it with: sudo apt install unattended-upgrades");

  zorq_test::write_file(tools.path / "unattended-upgrade", "#!/bin/sh\n");
  // 30 is the largest interval accepted, as 31 is refused above. The machine is the one that just
  // reported the tool missing, so the lookup has to be made afresh for each plan.
  auto on = preview(R"({"kind":"set_auto_updates","enabled":true,"download":false,"interval_days":30})", fake.m);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(on->title, "Enable automatic security updates");
  EXPECT_EQ(on->details.at(0), "APT::Periodic::Update-Package-Lists \"30\";");
  // download is false, so this one setting is "0" while its two neighbours carry the interval of
  // 30.
  EXPECT_EQ(on->details.at(1), "APT::Periodic::Download-Upgradeable-Packages \"0\";");
  EXPECT_EQ(on->details.at(2), "APT::Periodic::Unattended-Upgrade \"30\";");
  EXPECT_EQ(on->risk, Risk::Medium);
}

TEST(PlanPackages, UpdateScheduleShowsTheNextRun) {
  FakeMachine fake;
  // A fixed date far ahead has exactly one next run, so the expected text does not depend on the
  // day the test is run. It stops holding once that date has passed.
  auto p = preview(R"({"kind":"set_update_schedule","on_calendar":"2099-01-01 00:00:00"})", fake.m);
  ASSERT_TRUE(p) << p.error().message;
  // The first line repeats the expression as given; the second comes from systemd-analyze, which
  // adds the weekday that the request does not contain.
  EXPECT_EQ(p->details, (std::vector<std::string>{
                            "/etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf → OnCalendar=2099-01-01 00:00:00",
                            "Next elapse: Thu 2099-01-01 00:00:00 UTC"}));
  // Native and privileged together: the change needs administrator rights although no command line
  // is shown for it.
  EXPECT_TRUE(p->native && p->privileged);
  EXPECT_EQ(p->risk, Risk::Low);
  EXPECT_EQ(p->undo, "Delete the drop-in file and run systemctl daemon-reload");
  EXPECT_EQ(p->commands, std::vector<std::string>{"(performed natively by Zerlap Orvan; no shell involved)"});
}
