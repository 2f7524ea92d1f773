// Account, system-setting, system-backup, diagnostic and privileged-read
// plans as tables of exact refusals (first failing check wins) and whole
// plans. Accounts come from fixture files below a private root in which the
// user running the test has uid 1000, and from this machine's own root and
// nobody accounts. Tools are looked up in a private folder.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "disk_shapes.hpp"
#include "plan_support.hpp"
#include "support/fixtures.hpp"

namespace pe = plan_support;
using nlohmann::json;

namespace {

// Plans marked "native" carry this note where others list their command lines. It is compared as a
// whole, so a change of its wording in the planner has to be repeated here.
const std::string kPaNativeNote = "(performed natively by Zerlap Orvan; no shell involved)";

// GoogleTest builds a new fixture for each test, so every test starts with fresh folders and the
// files from SetUp. A test then moves the machine from state to state with sudoers() and tools(),
// and the next table of rows is judged against the state left by the last call. The order of those
// calls is therefore part of what is tested.
class PlanAccounts : public testing::Test {
 protected:
  void SetUp() override {
    // The real name goes into the fixture files, so that the rows about one's own account hold for
    // whoever runs the tests.
    me = core::util::current_user();
    if (me.empty()) GTEST_SKIP() << "the user running the tests has no name";
    // When root runs the tests, the entry for `me` below already bears that name; a second root
    // line would make the lookup ambiguous.
    std::string passwd = me == "root" ? "" : "root:x:0:0:root:/root:/bin/bash\n";
    // The uids sit around the border between system and ordinary accounts: svc has 999, `me` 1000
    // and ann 1001. nobody, at 65534, lies far above the border and still may not be deleted.
    passwd += "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
              "svc:x:999:999::/var/lib/svc:/usr/sbin/nologin\n" +
              me + ":x:1000:1000:Me:/home/" + me + ":/bin/bash\n" +
              "ann:x:1001:1001:Ann:/home/ann:/bin/bash\n"
              "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
    zorq_test::write_file(root.path / "etc/passwd", passwd);
    // The current user starts as the only member of sudo, which is what the refusal to remove
    // oneself depends on.
    sudoers({me});
    // The comment, the blank line and the blanks after zsh are there on purpose: the first two
    // must not pass as shells, while /usr/bin/zsh must be accepted in spite of its trailing
    // blanks.
    zorq_test::write_file(root.path / "etc/shells", "# /etc/shells: valid login shells\n/bin/sh\n\n/bin/bash\n/usr/bin/zsh   \n");
    // 1536 bytes are 1.5 * 1024, which the plan for deleting ann's home shows as "1.5 KB".
    zorq_test::write_file(root.path / "home/ann/notes.txt", std::string(1536, 'n'));
    // With an empty list no tool can be found, so a test that needs one has to call tools()
    // itself.
    tools({});
  }

  // The group file with these members of "sudo".
  void sudoers(const std::vector<std::string>& members) {
    // Members are joined as the group file wants them: {me, "ann"} gives the two names with a
    // comma between them, and an empty list leaves the field after "sudo:x:27:" blank.
    std::string list;
    for (const auto& m : members) list += (list.empty() ? "" : ",") + m;
    // The whole file is replaced on each call. There is no "wheel" group, which the refusal for an
    // unknown group relies on; the other groups are those that the plans add or remove.
    zorq_test::write_file(root.path / "etc/group",
                          "root:x:0:\nadm:x:4:\ndisk:x:6:\naudio:x:29:\nshadow:x:42:\nsudo:x:27:" + list +
                              "\ndocker:x:998:\nlxd:x:997:\n");
  }

  // Only these tools exist, each printing `out` and exiting `code`.
  void tools(const std::vector<std::string>& names, const std::string& out = "", int code = 1) {
    // The previous override ends before its folder is emptied, and a new one begins only when the
    // folder is complete, so two overrides never overlap.
    folders.reset();
    // A call replaces the set of tools and does not add to it: whatever an earlier call created is
    // gone afterwards.
    std::filesystem::remove_all(bin.path);
    std::filesystem::create_directories(bin.path);
    // The output lies in a file of its own, so newlines or quotes in `out` need no escaping inside
    // the script.
    zorq_test::write_file(bin.path / "out.txt", out);
    for (const auto& n : names) {
      // The script ignores its arguments and gives the same answer to any of them. With the
      // default exit code of 1 it would fail if it were run, which is enough for tests that only
      // need the tool to be found.
      zorq_test::write_file(bin.path / n, "#!/bin/sh\ncat '" + (bin.path / "out.txt").string() + "'\nexit " + std::to_string(code) + "\n");
      ::chmod((bin.path / n).c_str(), 0755);
    }
    folders.emplace(std::vector<std::string>{bin.path.string()});
  }

  std::string me;
  // `bin` holds the fake tools, `root` the machine's files and `work` serves as a destination for
  // backups. Members are destroyed in reverse order, so the tool override below ends before the
  // folder it names is removed.
  zorq_test::TempDir bin, root, work;
  // Optional, because tools() has to end one override and start another in the middle of a test.
  std::optional<core::exec::ScopedToolFolders> folders;
  // The initializer reads root.path, so `root` has to be declared above. Only the path is fixed
  // here: files written below it later are seen by the plans that follow.
  actions::plan::Machine machine{.host = core::Host{.root = root.path}};
};

// A null password means that none is set, and the plan then says that the account stays locked.
// The default lets most rows leave it out.
json pa_user_create(const std::string& name, const std::string& full_name, bool admin, const json& password = nullptr) {
  return {{"kind", "user_create"}, {"name", name}, {"full_name", full_name}, {"admin", admin}, {"password", password}};
}
// Both values are json so that null can mean "leave as it is". That differs from an empty string:
// an empty full name still yields a -c option with an empty value, while an empty shell is
// refused.
json pa_user_modify(const std::string& name, const json& full_name, const json& shell) {
  return {{"kind", "user_modify"}, {"name", name}, {"full_name", full_name}, {"shell", shell}};
}
json pa_user_delete(const std::string& name, bool remove_home) {
  return {{"kind", "user_delete"}, {"name", name}, {"remove_home", remove_home}};
}
// One kind covers both directions: true gives a "Disable account" plan and false an "Enable
// account" plan.
json pa_user_lock(const std::string& name, bool locked) { return {{"kind", "user_lock"}, {"name", name}, {"locked", locked}}; }
// `add` picks the direction: gpasswd -a when true, -d when false.
json pa_user_group(const std::string& name, const std::string& group, bool add) {
  return {{"kind", "user_group"}, {"name", name}, {"group", group}, {"add", add}};
}

}  // namespace

TEST_F(PlanAccounts, AccountRefusals) {
  // One character over the limit; AccountPlans shows that 64 are accepted.
  const std::string n65(65, 'n');
  // Several rows carry two faults to pin the order of the checks. "ann" with n65 is both an
  // existing user and a bad full name, and the full name is reported; "ann" with the password "x"
  // exists and has too short a password, and the existing user is reported. "seven77" has 7
  // characters, one too few, while "password\n" has 9 and so gets past the length check to fail on
  // its newline.
  const pe::JsonRefusal rows[] = {
      {pa_user_create("Zed", "", false), pe::invalid("Invalid user name: Zed")},
      {pa_user_create("-o", "", false), pe::invalid("Invalid user name: -o")},
      {pa_user_create("ann", n65, false), pe::invalid("Invalid full name: " + n65)},
      {pa_user_create("ann", "Ann, Room 1", false, "x"), pe::invalid("Invalid full name: Ann, Room 1")},
      {pa_user_create("zed", "a=b", false), pe::invalid("Invalid full name: a=b")},
      {pa_user_create("zed", "a:b", false), pe::invalid("Invalid full name: a:b")},
      {pa_user_create("zed", "a\nb", false), pe::invalid("Invalid full name: a\nb")},
      {pa_user_create("ann", "Ann", false, "x"), pe::invalid("User already exists")},
      {pa_user_create("zed", "Zed", false, "seven77"), pe::invalid("Password must be at least 8 characters")},
      {pa_user_create("zed", "Zed", false, "pass:word"), pe::invalid("Password contains invalid characters")},
      {pa_user_create("zed", "Zed", false, "password\n"), pe::invalid("Password contains invalid characters")},
      {pa_user_delete("Ann", true), pe::invalid("Invalid user name: Ann")},
      {pa_user_delete("zed", true), pe::invalid("No such user")},
      {pa_user_delete("daemon", true), pe::protect("System accounts cannot be deleted here")},
      {pa_user_delete("svc", false), pe::protect("System accounts cannot be deleted here")},
      {pa_user_delete("nobody", false), pe::protect("System accounts cannot be deleted here")},
      {pa_user_delete(me, false), pe::protect("You cannot delete the account you are logged in with")},
      {pa_user_modify("zed", nullptr, nullptr), pe::invalid("No such user")},
      {pa_user_modify("ann", "a,b", "/bin/nope"), pe::invalid("Invalid full name: a,b")},
      {pa_user_modify("ann", "Ann", "/bin/fish"), pe::invalid("Shell not listed in /etc/shells")},
      {pa_user_modify("ann", nullptr, "bash"), pe::invalid("Shell not listed in /etc/shells")},
      // Neither the blank line nor the comment of the file names a shell.
      {pa_user_modify("ann", nullptr, ""), pe::invalid("Shell not listed in /etc/shells")},
      {pa_user_modify("ann", nullptr, "# /etc/shells: valid login shells"), pe::invalid("Shell not listed in /etc/shells")},
      {pa_user_modify("ann", nullptr, nullptr), pe::invalid("Nothing to change")},
      {pa_user_lock("zed", true), pe::invalid("No such user")},
      {pa_user_lock(me, true), pe::protect("You cannot lock your own account")},
      {pa_user_lock("daemon", true), pe::protect("System accounts are managed by the OS")},
      {pa_user_lock("svc", false), pe::protect("System accounts are managed by the OS")},
      {pa_user_group("Ann", "-x", true), pe::invalid("Invalid user name: Ann")},
      {pa_user_group("ann", "-x", true), pe::invalid("Invalid group name: -x")},
      {pa_user_group("ann", "wheel", true), pe::invalid("No such group")},
      {pa_user_group(me, "sudo", false),
       pe::protect("You are the only administrator; removing yourself from 'sudo' would leave the system without an admin")},
  };
  pe::expect_refusals(rows, machine);

  // Now sudo has no members, so the user is not even in the group, and the removal is still
  // refused. Only with a second member, as at the end of AccountPlans, does the same request
  // become a plan.
  sudoers({});
  const pe::JsonRefusal alone[] = {
      {pa_user_group(me, "sudo", false),
       pe::protect("You are the only administrator; removing yourself from 'sudo' would leave the system without an admin")},
  };
  pe::expect_refusals(alone, machine);
}

TEST_F(PlanAccounts, AccountPlans) {
  // The longest full name that is accepted, one character below the refused n65.
  const std::string f64(64, 'f');
  // Risk follows the effect: creating a user is medium, or high for an administrator, and deleting
  // one is critical and asks for the name as a confirmation phrase. The password "12345678" has
  // exactly the 8 characters required, and it appears nowhere in its plan. Locking also sets an
  // expiry with -e 1, and unlocking clears it with an empty -e. Command lines are joined with
  // blanks and no quotes, so an empty argument shows up as two blanks in a row.
  const pe::JsonPlan rows[] = {
      {pa_user_create("zed", "Zed Z", false),
       {{"title", "Create user zed"}, {"summary", "useradd -m -s /bin/bash"}, {"privileged", true}, {"native", true},
        {"risk", "medium"},
        {"details", {"Home: /home/zed; full name: Zed Z",
                     "No password set: the account is locked until a password is set (passwd)."}},
        {"undo", "userdel -r zed"}, {"commands", {kPaNativeNote}}}},
      {pa_user_create("zed", f64, true, "12345678"),
       {{"title", "Create user zed"}, {"summary", "useradd -m -s /bin/bash"}, {"privileged", true}, {"native", true},
        {"risk", "high"}, {"details", {"Home: /home/zed; full name: " + f64}},
        {"warnings", {"The new user will be in the 'sudo' group and can administer this computer."}},
        {"undo", "userdel -r zed"}, {"commands", {kPaNativeNote}}}},
      {pa_user_create("zed", "", false),
       {{"title", "Create user zed"}, {"summary", "useradd -m -s /bin/bash"}, {"privileged", true}, {"native", true},
        {"risk", "medium"},
        {"details", {"Home: /home/zed; no full name",
                     "No password set: the account is locked until a password is set (passwd)."}},
        {"undo", "userdel -r zed"}, {"commands", {kPaNativeNote}}}},
      {pa_user_delete("ann", true),
       {{"title", "Delete user ann"}, {"summary", "UID 1001, home /home/ann"}, {"privileged", true}, {"native", true},
        {"risk", "critical"}, {"confirm_phrase", "ann"},
        {"warnings", {"The home directory /home/ann (1.5 KB) will be deleted permanently."}}, {"commands", {kPaNativeNote}}}},
      {pa_user_delete("ann", false),
       {{"title", "Delete user ann"}, {"summary", "UID 1001, home /home/ann"}, {"privileged", true}, {"native", true},
        {"risk", "critical"}, {"confirm_phrase", "ann"}, {"details", {"Home directory is kept."}},
        {"commands", {kPaNativeNote}}}},
      {pa_user_modify("ann", "Ann B", "/usr/bin/zsh"),
       {{"title", "Modify user ann"}, {"summary", "usermod"}, {"privileged", true}, {"risk", "medium"},
        {"commands", {"[admin] usermod -c Ann B -s /usr/bin/zsh -- ann"}}}},
      {pa_user_modify("ann", "", nullptr),
       {{"title", "Modify user ann"}, {"summary", "usermod"}, {"privileged", true}, {"risk", "medium"},
        {"commands", {"[admin] usermod -c  -- ann"}}}},
      {pa_user_lock("ann", true),
       {{"title", "Disable account ann"}, {"summary", "usermod --lock/--unlock and account expiry"}, {"privileged", true},
        {"risk", "high"}, {"commands", {"[admin] usermod -L -e 1 -- ann"}}}},
      {pa_user_lock(me, false),
       {{"title", "Enable account " + me}, {"summary", "usermod --lock/--unlock and account expiry"}, {"privileged", true},
        {"risk", "high"}, {"commands", {"[admin] usermod -U -e  -- " + me}}}},
      {pa_user_lock("nobody", true),
       {{"title", "Disable account nobody"}, {"summary", "usermod --lock/--unlock and account expiry"},
        {"privileged", true}, {"risk", "high"}, {"commands", {"[admin] usermod -L -e 1 -- nobody"}}}},
      {pa_user_group("ann", "audio", true),
       {{"title", "Add ann to group audio"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "medium"},
        {"details", {"Takes effect at the user's next login."}}, {"commands", {"[admin] gpasswd -a ann audio"}}}},
      {pa_user_group("ann", "docker", true),
       {{"title", "Add ann to group docker"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}},
        {"warnings", {"Changes administrator privileges.", "Membership of 'docker' is effectively equivalent to root access."}},
        {"commands", {"[admin] gpasswd -a ann docker"}}}},
      {pa_user_group("ann", "lxd", false),
       {{"title", "Remove ann from group lxd"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}}, {"warnings", {"Changes administrator privileges."}},
        {"commands", {"[admin] gpasswd -d ann lxd"}}}},
      {pa_user_group("ann", "adm", true),
       {{"title", "Add ann to group adm"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}}, {"warnings", {"Changes administrator privileges."}},
        {"commands", {"[admin] gpasswd -a ann adm"}}}},
      // Raw access to the disks, every password hash, root's own group: as good as root.
      {pa_user_group("ann", "disk", true),
       {{"title", "Add ann to group disk"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}},
        {"warnings", {"Changes administrator privileges.", "Membership of 'disk' is effectively equivalent to root access."}},
        {"commands", {"[admin] gpasswd -a ann disk"}}}},
      {pa_user_group("ann", "shadow", true),
       {{"title", "Add ann to group shadow"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}},
        {"warnings", {"Changes administrator privileges.", "Membership of 'shadow' is effectively equivalent to root access."}},
        {"commands", {"[admin] gpasswd -a ann shadow"}}}},
      {pa_user_group("ann", "root", true),
       {{"title", "Add ann to group root"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}},
        {"warnings", {"Changes administrator privileges.", "Membership of 'root' is effectively equivalent to root access."}},
        {"commands", {"[admin] gpasswd -a ann root"}}}},
      // The sole-administrator rule guards the current user only.
      {pa_user_group("ann", "sudo", false),
       {{"title", "Remove ann from group sudo"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}}, {"warnings", {"Changes administrator privileges."}},
        {"commands", {"[admin] gpasswd -d ann sudo"}}}},
  };
  // These rows run with the current user as the sole member of sudo. Removing ann from it still
  // gives a plan, although she is not a member.
  pe::expect_plans("users", rows, machine);

  // With ann as a second administrator, the request that AccountRefusals sees refused is now
  // allowed, at high risk and with a warning.
  sudoers({me, "ann"});
  const pe::JsonPlan two[] = {
      {pa_user_group(me, "sudo", false),
       {{"title", "Remove " + me + " from group sudo"}, {"summary", "gpasswd"}, {"privileged", true}, {"risk", "high"},
        {"details", {"Takes effect at the user's next login."}}, {"warnings", {"Changes administrator privileges."}},
        {"commands", {"[admin] gpasswd -d " + me + " sudo"}}}},
  };
  pe::expect_plans("users", two, machine);
}

// This machine's own account files: root exists and, like nobody, is a system account.
TEST_F(PlanAccounts, MachineRootAndNobody) {
  // A default Machine has no fixture root, so the files that SetUp wrote play no part here; only
  // `me` is still used.
  const actions::plan::Machine here;
  if (!std::filesystem::exists("/etc/passwd")) GTEST_SKIP() << "no /etc/passwd";
  // The order of the checks differs by action. If root runs the tests, locking root is refused as
  // locking one's own account, but deleting root is refused as deleting a system account.
  // Unlocking has no rule about one's own account, so its row needs no such choice. Modifying root
  // gets as far as "Nothing to change", so being a system account does not by itself rule out that
  // action.
  const pe::JsonRefusal rows[] = {
      {pa_user_delete("root", false), pe::protect("System accounts cannot be deleted here")},
      {pa_user_delete("nobody", true), pe::protect("System accounts cannot be deleted here")},
      {pa_user_create("root", "", false), pe::invalid("User already exists")},
      {pa_user_create("nobody", "", true, "longenough"), pe::invalid("User already exists")},
      {pa_user_lock("root", true), me == "root" ? pe::protect("You cannot lock your own account")
                                             : pe::protect("System accounts are managed by the OS")},
      {pa_user_lock("root", false), pe::protect("System accounts are managed by the OS")},
      {pa_user_modify("root", nullptr, nullptr), pe::invalid("Nothing to change")},
  };
  pe::expect_refusals(rows, here);
}

// The steps build on one another. The machine begins without systemd and without localectl, then
// gains the systemd folder, then a localectl that fails and at last one that works. Moving a table
// to another place changes the answers it gets.
TEST_F(PlanAccounts, SystemSettings) {
  // The current name in the hostname plan comes from this file, with the newline cut off:
  // "Current: box".
  zorq_test::write_file(root.path / "proc/sys/kernel/hostname", "box\n");
  // A panel counts as available when its desktop file exists. Only wifi has one, so "display" is
  // refused, and so is "Wifi", since the name is matched by exact case.
  zorq_test::write_file(root.path / "usr/share/applications/gnome-wifi-panel.desktop", "[Desktop Entry]\n");
  // The systemd folder does not exist yet, so these rows also show that the form of a host name or
  // time zone is checked before systemd is looked for. The locale with a newline fails on its
  // form, while the well-formed C.UTF-8 gets as far as the list of locales. The time zone with
  // "../" would lead out of the zone folder.
  const pe::JsonRefusal refusals[] = {
      {{{"kind", "set_hostname"}, {"hostname", "-h"}}, pe::invalid("Invalid hostname: -h")},
      {{{"kind", "set_hostname"}, {"hostname", "a_b"}}, pe::invalid("Invalid hostname: a_b")},
      {{{"kind", "set_timezone"}, {"timezone", "Mars/Base"}}, pe::invalid("Invalid timezone: Mars/Base")},
      {{{"kind", "set_timezone"}, {"timezone", "../../etc/passwd"}}, pe::invalid("Invalid timezone: ../../etc/passwd")},
      {{{"kind", "set_locale"}, {"locale", "-x"}}, pe::invalid("Invalid locale: -x")},
      {{{"kind", "set_locale"}, {"locale", "en_US.UTF-8\n"}}, pe::invalid("Invalid locale: en_US.UTF-8\n")},
      // No localectl at all: nothing is listed.
      {{{"kind", "set_locale"}, {"locale", "C.UTF-8"}}, pe::invalid("Locale not generated on this system")},
      {{{"kind", "open_settings_panel"}, {"panel", "display"}}, pe::invalid("This Settings panel is not available on this system")},
      {{{"kind", "open_settings_panel"}, {"panel", "Wifi"}}, pe::invalid("This Settings panel is not available on this system")},
  };
  pe::expect_refusals(refusals, machine);

  // A machine systemd did not start: hostnamectl and timedatectl have nothing to ask, so no Run is offered.
  auto not_here = [](const std::string& what) {
    // The three refusals share their code and the start of their sentence; the caller passes only
    // the ending.
    return json{{"code", "not_available"}, {"message", "This system does not run systemd, so " + what}};
  };
  // These requests are well-formed, so the absence of systemd is the only thing left to refuse
  // them.
  const pe::JsonRefusal no_systemd[] = {
      {{{"kind", "set_hostname"}, {"hostname", "new-box"}}, not_here("the computer's name cannot be changed here")},
      {{{"kind", "set_timezone"}, {"timezone", "UTC"}}, not_here("the time zone cannot be changed here")},
      {{{"kind", "set_ntp"}, {"enabled", true}}, not_here("network time cannot be switched here")},
  };
  pe::expect_refusals(no_systemd, machine);
  // systemd creates this folder at boot, and its presence is the usual sign that it is running. It
  // must not exist before the table above has been checked, and the hostname, time zone and
  // network time plans below need it.
  std::filesystem::create_directories(root.path / "run/systemd/system");

  // A failed listing is no list, whatever it printed.
  tools({"localectl"}, "C.UTF-8\n", 1);
  // The listing does contain the requested C.UTF-8, so only the exit code can lead to this
  // refusal. The fake writes to stdout alone, and the detail is empty.
  const pe::JsonRefusal failed[] = {
      {{{"kind", "set_locale"}, {"locale", "C.UTF-8"}},
       {{"code", "command_failed"}, {"message", "localectl exited with code 1"}, {"detail", ""}}},
  };
  pe::expect_refusals(failed, machine);

  // Its lines are trimmed.
  tools({"localectl"}, "C.UTF-8\n  en_US.UTF-8  \nde_DE.UTF-8@euro\n", 0);
  // Names are compared whole: "en_US" is the beginning of a listed locale and is still refused.
  const pe::JsonRefusal unlisted[] = {
      {{{"kind", "set_locale"}, {"locale", "fr_FR.UTF-8"}}, pe::invalid("Locale not generated on this system")},
      {{{"kind", "set_locale"}, {"locale", "en_US"}}, pe::invalid("Locale not generated on this system")},
  };
  pe::expect_refusals(unlisted, machine);

  // A vector and not an array, because the time zone row joins it only on some machines. These
  // plans are marked "polkit" and not "privileged", and their commands carry no "[admin]" prefix.
  // en_US.UTF-8 is accepted although the listing puts blanks around it, and so is a name with a
  // modifier such as "@euro".
  std::vector<pe::JsonPlan> plans = {
      {{{"kind", "set_hostname"}, {"hostname", "new-box"}},
       {{"title", "Set hostname to new-box"}, {"summary", "hostnamectl (systemd-hostnamed over D-Bus)"}, {"polkit", true},
        {"risk", "medium"}, {"details", {"Current: box"}},
        {"warnings", {"Some applications may need restarting; /etc/hosts may need a matching entry."}},
        {"commands", {"hostnamectl set-hostname new-box"}}}},
      {{{"kind", "set_ntp"}, {"enabled", true}},
       {{"title", "Enable network time sync"}, {"summary", "timedatectl set-ntp"}, {"polkit", true},
        {"commands", {"timedatectl set-ntp true"}}}},
      {{{"kind", "set_ntp"}, {"enabled", false}},
       {{"title", "Disable network time sync"}, {"summary", "timedatectl set-ntp"}, {"polkit", true},
        {"commands", {"timedatectl set-ntp false"}}}},
      {{{"kind", "set_locale"}, {"locale", "en_US.UTF-8"}},
       {{"title", "Set system locale en_US.UTF-8"}, {"summary", "localectl set-locale"}, {"polkit", true},
        {"risk", "medium"}, {"details", {"Applies to new sessions."}}, {"commands", {"localectl set-locale LANG=en_US.UTF-8"}}}},
      {{{"kind", "set_locale"}, {"locale", "de_DE.UTF-8@euro"}},
       {{"title", "Set system locale de_DE.UTF-8@euro"}, {"summary", "localectl set-locale"}, {"polkit", true},
        {"risk", "medium"}, {"details", {"Applies to new sessions."}},
        {"commands", {"localectl set-locale LANG=de_DE.UTF-8@euro"}}}},
      {{{"kind", "open_settings_panel"}, {"panel", "wifi"}},
       {{"title", "Open Settings → wifi"},
        {"summary", "Open the GNOME Settings panel. Nothing is changed until you change it there."}, {"native", true},
        {"commands", {kPaNativeNote}}}},
  };
  // This looks at the real zone folder of the machine and not below the fixture root, so the row
  // is left out where that zone is not installed.
  if (std::filesystem::is_regular_file("/usr/share/zoneinfo/Europe/Berlin"))
    plans.push_back({{{"kind", "set_timezone"}, {"timezone", "Europe/Berlin"}},
                     {{"title", "Set timezone to Europe/Berlin"}, {"summary", "timedatectl set-timezone"}, {"polkit", true},
                      {"commands", {"timedatectl set-timezone Europe/Berlin"}}}});
  pe::expect_plans("settings", plans, machine);

  // An unreadable host name file leaves the current name empty.
  std::filesystem::remove(root.path / "proc/sys/kernel/hostname");
  auto p = pe::plan_text(R"({"kind":"set_hostname","hostname":"box"})", machine);
  // The plan is dereferenced next, so a refusal has to stop the test here.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->details, std::vector<std::string>{"Current: "});
}

TEST_F(PlanAccounts, BackupsDiagnosticsAndPrivilegedReads) {
  // An absolute path to an existing folder, which the backup and bundle plans accept and repeat in
  // their summaries.
  const std::string d = work.path.string();
  // A regular file, to show that a destination which exists but is no folder is refused.
  zorq_test::write_file(work.path / "file", "x");
  // The longest comment that Timeshift plans accept; one more "c" makes 61 characters and is
  // refused.
  const std::string c60(60, 'c');
  // No tool exists at this point. The comment "a/b" is therefore answered with the missing
  // timeshift, which shows that the tool is looked up before the comment is checked. /etc is a
  // real folder and is refused because it is protected, and the names of diagnostics and reads are
  // matched by exact case.
  const pe::JsonRefusal refusals[] = {
      {{{"kind", "system_config_backup"}, {"dest", "backups"}}, pe::invalid("Invalid path: backups")},
      {{{"kind", "system_config_backup"}, {"dest", "/etc"}}, pe::protect("/etc is a protected location")},
      {{{"kind", "system_config_backup"}, {"dest", d + "/file"}}, pe::invalid(d + "/file is not a directory")},
      {{{"kind", "diagnostic_bundle"}, {"dest", "/"}}, pe::protect("/ is a protected location")},
      {{{"kind", "diagnostic_bundle"}, {"dest", d + "/missing"}}, pe::invalid(d + "/missing is not a directory")},
      {{{"kind", "timeshift_create"}, {"comment", "a/b"}}, pe::missing("timeshift", "timeshift")},
      {{{"kind", "diagnostic"}, {"diag", "disk"}}, pe::invalid("Unknown diagnostic")},
      {{{"kind", "diagnostic"}, {"diag", "CPU"}}, pe::invalid("Unknown diagnostic")},
      {{{"kind", "privileged_read"}, {"what", "SMART"}, {"arg", "/dev/sda"}}, pe::invalid("Unknown privileged read")},
      {{{"kind", "privileged_read"}, {"what", "smart"}, {"arg", nullptr}}, pe::invalid("device required")},
      {{{"kind", "privileged_read"}, {"what", "nvme"}, {"arg", "/dev/zram0"}}, pe::invalid("Invalid block device: /dev/zram0")},
      {{{"kind", "privileged_read"}, {"what", "apparmor"}, {"arg", nullptr}}, pe::missing("aa-status", "apparmor-utils")},
      {{{"kind", "privileged_read"}, {"what", "ufw_status"}, {"arg", nullptr}}, pe::missing("ufw", "ufw")},
  };
  pe::expect_refusals(refusals, machine);

  // With timeshift present, the same comment "a/b" now reaches the comment check. smartctl and
  // dmidecode are for the reads further down, and nvme is left out on purpose for the last table.
  // The fakes would exit with 1, yet plans are still made, so finding the tools is enough.
  tools({"timeshift", "smartctl", "dmidecode"});
  // The slash, the tab and the en dash are refused, while the plans below accept "ü", Greek
  // letters, digits, blanks and a dot.
  const pe::JsonRefusal comments[] = {
      {{{"kind", "timeshift_create"}, {"comment", c60 + "c"}}, pe::invalid("Invalid comment: " + c60 + "c")},
      {{{"kind", "timeshift_create"}, {"comment", "a/b"}}, pe::invalid("Invalid comment: a/b")},
      {{{"kind", "timeshift_create"}, {"comment", "a\tb"}}, pe::invalid("Invalid comment: a\tb")},
      {{{"kind", "timeshift_create"}, {"comment", "a – b"}}, pe::invalid("Invalid comment: a – b")},
  };
  pe::expect_refusals(comments, machine);

  // The comment stands as one argument between --comments and --scripted. An empty one is allowed
  // and leaves two blanks there.
  const pe::JsonPlan backups[] = {
      {{{"kind", "system_config_backup"}, {"dest", d}},
       {{"title", "Back up system configuration (/etc)"}, {"summary", "Create system-config-<date>.tar.gz in " + d},
        {"privileged", true}, {"native", true},
        {"details", {"Includes /etc and the package selection list. Shadow password files are excluded."}},
        {"commands", {kPaNativeNote}}}},
      {{{"kind", "timeshift_create"}, {"comment", c60}},
       {{"title", "Create Timeshift system snapshot"}, {"summary", "timeshift --create"}, {"privileged", true},
        {"details", {"Timeshift snapshots system files only; it is not a backup of personal files."}},
        {"commands", {"[admin] timeshift --create --comments " + c60 + " --scripted"}}}},
      {{{"kind", "timeshift_create"}, {"comment", "Vor dem Update ü 2.0 Ελληνικά"}},
       {{"title", "Create Timeshift system snapshot"}, {"summary", "timeshift --create"}, {"privileged", true},
        {"details", {"Timeshift snapshots system files only; it is not a backup of personal files."}},
        {"commands", {"[admin] timeshift --create --comments Vor dem Update ü 2.0 Ελληνικά --scripted"}}}},
      {{{"kind", "timeshift_create"}, {"comment", ""}},
       {{"title", "Create Timeshift system snapshot"}, {"summary", "timeshift --create"}, {"privileged", true},
        {"details", {"Timeshift snapshots system files only; it is not a backup of personal files."}},
        {"commands", {"[admin] timeshift --create --comments  --scripted"}}}},
  };
  pe::expect_plans("backup", backups, machine);

  // The expected plans differ only in these two texts, so the table holds nothing else and the
  // loop below fills in the rest.
  struct Diag {
    // This goes into the "diag" field of the action, whose own "kind" is always "diagnostic", and
    // into the title: "cpu" gives "Run cpu diagnostic".
    const char* kind;
    const char* summary;
  } diags[] = {
      {"cpu", "CPU stress (~10 s, all cores) checking for errors, frequency and temperature behaviour"},
      {"memory", "User-space memory pattern test on up to 25% of free RAM (not a replacement for memtest86+)"},
      {"storage", "Filesystem errors, SMART availability, I/O error scan"},
      {"network", "Interfaces, gateway, DNS, internet reachability"},
      {"hardware", "Hardware inventory and sensor checks"},
      {"packages", "dpkg/apt consistency, held/broken packages, repository health"},
      {"full", "All diagnostics"},
  };
  std::vector<pe::JsonPlan> logs;
  for (const auto& g : diags)
    logs.push_back({{{"kind", "diagnostic"}, {"diag", g.kind}},
                    {{"title", std::string("Run ") + g.kind + " diagnostic"}, {"summary", g.summary},
                     {"cancellable", true}, {"native", true}, {"commands", {kPaNativeNote}}}});
  // The bundle shares the native note with the diagnostics, but it is not marked cancellable.
  logs.push_back({{{"kind", "diagnostic_bundle"}, {"dest", d}},
                  {{"title", "Create diagnostic bundle"}, {"summary", "Write zorq-diagnostics-<date>.tar.gz to " + d},
                   {"native", true},
                   {"details", {"Contains system info, recent errors, failed units, hardware inventory. Secrets are "
                                "redacted; no files from your home are included."}},
                   {"commands", {kPaNativeNote}}}});
  pe::expect_plans("logs", logs, machine);

  // Only the titles are given here; the fields common to all reads are merged in below. The
  // argument "-anything" for sudoers has no effect on the plan, since that read takes no device.
  std::vector<pe::JsonPlan> reads = {
      {{{"kind", "privileged_read"}, {"what", "sudoers"}, {"arg", "-anything"}},
       {{"title", "Read sudo rules from /etc/sudoers and /etc/sudoers.d (comments removed)"}}},
      {{{"kind", "privileged_read"}, {"what", "auth_log"}, {"arg", nullptr}},
       {{"title", "Read authentication events (failed logins, sudo use)"}}},
      {{{"kind", "privileged_read"}, {"what", "password_aging"}, {"arg", nullptr}},
       {{"title", "Read password aging fields from /etc/shadow (password hashes are never read out)"}}},
      {{{"kind", "privileged_read"}, {"what", "dmidecode_memory"}, {"arg", nullptr}},
       {{"title", "Read RAM module details (dmidecode -t memory; serial numbers removed)"}}},
  };
  // The planner wants a real block device, so this row needs a disk of the machine that runs the
  // test and is left out when none is found.
  if (auto k = disk_shapes::machine_disk())
    reads.push_back({{{"kind", "privileged_read"}, {"what", "smart"}, {"arg", *k}},
                     {{"title", "Read SMART/health data from " + *k}}});
  // Taken by reference, so that the update changes the rows in the vector. It has to run after the
  // smart row is added, or that row would lack the common fields.
  for (auto& r : reads)
    r.changes.update(json{{"summary", "Read-only: nothing on the system is changed."}, {"privileged", true},
                          {"native", true}, {"commands", {kPaNativeNote}}});
  pe::expect_plans("security", reads, machine);

  // The device is checked before the tool.
  if (auto k = disk_shapes::machine_disk()) {
    // nvme is absent in both rows. "-d" is still reported as a bad device, and only the real disk
    // gets as far as the missing tool and the package that provides it.
    const pe::JsonRefusal nvme[] = {
        {{{"kind", "privileged_read"}, {"what", "nvme"}, {"arg", "-d"}}, pe::invalid("Invalid block device: -d")},
        {{{"kind", "privileged_read"}, {"what", "nvme"}, {"arg", *k}}, pe::missing("nvme", "nvme-cli")},
    };
    pe::expect_refusals(nvme, machine);
  }
}
