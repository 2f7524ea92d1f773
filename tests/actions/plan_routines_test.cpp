// The planner's shared routines: the command preview, the apt step, and the
// tool, name and path checks.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/plan/routines.hpp"
#include "core/exec.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace ap = actions::plan;
using actions::Plan;
using actions::ProgressParser;
using actions::Step;
using core::ErrorCode;

// Both previews are built from the same two steps. A step without arguments keeps the space after
// its program, so {"sync", {}} is expected as "sync " and not "sync". The privileged form differs
// only by the "[admin] " prefix, and an empty step list gives no lines at all.
TEST(PlanRoutines, CommandPreviewLines) {
  Step bare = Step::make("sync", {});
  Step secret = Step::make("cryptsetup", {"open", "/dev/sdb1", "vault"});
  // The secret goes into stdin_secret, not into the arguments. That is why the preview can print
  // every argument and still show only a note in the secret's place.
  secret.stdin_secret = "hunter2";
  const std::vector<Step> steps = {bare, secret};
  EXPECT_EQ(ap::step_command_lines(steps, false),
            (std::vector<std::string>{"sync ", "cryptsetup open /dev/sdb1 vault   (secret supplied via stdin, not shown)"}));
  auto admin = ap::step_command_lines(steps, true);
  EXPECT_EQ(admin[1], "[admin] cryptsetup open /dev/sdb1 vault   (secret supplied via stdin, not shown)");
  for (const auto& l : admin) EXPECT_EQ(l.find("hunter2"), std::string::npos);
  EXPECT_TRUE(ap::step_command_lines({}, true).empty());

  // Finishing replaces whatever the commands held.
  Plan native = Plan::make("updates", "t", "s");
  // Each check finishes Plan(native), a temporary copy, so native itself still holds "stale" and
  // has no step when the next check changes it.
  native.native = true;
  native.commands = {"stale"};
  EXPECT_EQ(Plan(native).finish()->commands,
            std::vector<std::string>{"(performed natively by Zerlap Orvan; no shell involved)"});
  native.add_step(bare);
  // A step takes precedence over the native note: with one step added, the same native plan
  // previews "sync " and the sentence about no shell is gone.
  EXPECT_EQ(Plan(native).finish()->commands, std::vector<std::string>{"sync "});
  Plan plain = Plan::make("updates", "t", "s");
  plain.commands = {"stale"};
  EXPECT_TRUE(std::move(plain).finish()->commands.empty());
  Plan admin_plan = Plan::make("storage", "t", "s").add_step(secret);
  admin_plan.privileged = true;
  // finish() has to reach the same text as step_command_lines with its flag set, so the plan's
  // privileged field is what selects the "[admin] " prefix.
  EXPECT_EQ(std::move(admin_plan).finish()->commands, std::vector<std::string>{admin[1]});
}

TEST(PlanRoutines, AptStep) {
  Step s = ap::apt_step({"install", "--", "hello"});
  EXPECT_EQ(s.prog, "apt-get");
  // The fixed options come first and the caller's words follow unchanged, with "--" still in front
  // of the package name. Status-Fd=1 makes apt write its progress records to standard output,
  // which fits the AptStatusFd parser expected below. The two dpkg options settle questions about
  // changed configuration files without a prompt.
  EXPECT_EQ(s.args, (std::vector<std::string>{"-y", "-o", "APT::Status-Fd=1", "-o", "Dpkg::Options::=--force-confdef",
                                              "-o", "Dpkg::Options::=--force-confold", "install", "--", "hello"}));
  EXPECT_EQ(s.env, (std::vector<std::pair<std::string, std::string>>{{"DEBIAN_FRONTEND", "noninteractive"}}));
  EXPECT_EQ(s.ok_codes, std::vector<int32_t>{0});
  EXPECT_EQ(s.progress, ProgressParser::AptStatusFd);
  EXPECT_FALSE(s.stdin_secret);
  // Every "--" goes, not just the first: of the four words only "remove" and "a" are left.
  EXPECT_EQ(ap::without_separator(std::vector<std::string>{"remove", "--", "a", "--"}),
            (std::vector<std::string>{"remove", "a"}));
}

TEST(PlanRoutines, RequireToolNamesThePackage) {
  zorq_test::TempDir empty;
  // The host looks for tools in this empty folder, so the result does not depend on whether the
  // machine has parted.
  const core::Host machine = zorq_test::tools_host({empty.path});
  auto r = ap::require_tool(machine, "parted");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(r.error().message, "'parted' is not installed");
  EXPECT_EQ(r.error().recovery, "Install it with: sudo apt install parted");
  zorq_test::write_file(empty.path / "parted", "#!/bin/sh\n");
  std::filesystem::permissions(empty.path / "parted", std::filesystem::perms::owner_all);
  EXPECT_TRUE(ap::require_tool(machine, "parted"));
}

TEST(PlanRoutines, FileNames) {
  // The name with a NUL needs its length of 3, since a plain literal would end at the NUL and test
  // the valid name "a". 255 characters pass and 256 fail. "..." and "-rf" are ordinary names; only
  // "." and ".." are special.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"", false},          {".", false},          {"..", false},      {"a/b", false},
      {std::string("a\0b", 3), false},              {std::string(256, 'x'), false},
      {std::string(255, 'x'), true},                {"...", true},      {"-rf", true},
  };
  for (const auto& c : cases) {
    auto r = ap::check_file_name(c.name);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.name.size();
    if (!r) {
      // 19 is the length of "Invalid file name: ", so the comparison leaves out the name itself.
      EXPECT_EQ(r.error().message.substr(0, 19), "Invalid file name: ");
    }
  }
}

TEST(PlanRoutines, PathsAndFolders) {
  zorq_test::TempDir d;
  zorq_test::write_file(d.path / "a.txt", "12345");
  std::filesystem::create_directories(d.path / "sub");
  zorq_test::write_file(d.path / "sub" / "b", "xy");
  const std::string a = (d.path / "a.txt").string();

  // In the second and fourth rows a valid path comes first, so the refusal shows that the check
  // goes on past the first entry and names the one that failed.
  struct Case {
    std::vector<std::string> paths;
    bool refuse;
    ErrorCode code;
    std::string message;
  } refusals[] = {
      {{}, true, ErrorCode::InvalidInput, "No files selected"},
      {{a, "relative"}, true, ErrorCode::InvalidInput, "Invalid path: relative"},
      {{"/etc/passwd"}, true, ErrorCode::Protected, "/etc/passwd is a protected location; modification is not allowed here"},
      {{a, d.path.string() + "/missing"}, true, ErrorCode::NotFound, d.path.string() + "/missing does not exist"},
  };
  for (const auto& c : refusals) {
    auto r = ap::check_paths(c.paths, c.refuse);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  // Without the flag a protected path passes when it exists.
  auto ok = ap::check_paths(std::vector<std::string>{"/etc/passwd", a}, false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);

  EXPECT_TRUE(ap::require_dir(d.path.string()));
  EXPECT_EQ(ap::require_dir(a).error().message, a + " is not a directory");
  EXPECT_EQ(ap::require_dir("/usr").error().message, "/usr is a protected location");
  EXPECT_EQ(ap::require_dir("/usr").error().code, ErrorCode::Protected);

  std::vector<std::filesystem::path> sizes = {d.path / "a.txt", d.path / "sub", d.path / "none"};
  // 5 bytes for a.txt plus 2 for the file inside sub make 7; the path that does not exist adds 0
  // instead of failing the sum.
  EXPECT_EQ(ap::paths_total_size(sizes), 7u);
  EXPECT_EQ(ap::paths_total_size(std::vector<std::filesystem::path>{}), 0u);
}

TEST(PlanRoutines, SmallTexts) {
  EXPECT_EQ(ap::capitalize("restart"), "Restart");
  EXPECT_EQ(ap::capitalize(""), "");
  EXPECT_EQ(ap::capitalize("Stop it"), "Stop it");
  EXPECT_EQ(ap::diagnostic_description("memory"),
            "User-space memory pattern test on up to 25% of free RAM (not a replacement for memtest86+)");
  EXPECT_EQ(ap::diagnostic_description("full"), "All diagnostics");
  // An unknown kind gets the same text as "full", not an error.
  EXPECT_EQ(ap::diagnostic_description("gpu"), "All diagnostics");
  zorq_test::TempDir root;
  EXPECT_EQ(ap::running_release(core::Host{.root = root.path}), "");
  // Without this file the release was empty; with it, the line feed at the end of the kernel's
  // text is dropped.
  zorq_test::write_file(root.path / "proc/sys/kernel/osrelease", "6.8.0-31-generic\n");
  EXPECT_EQ(ap::running_release(core::Host{.root = root.path}), "6.8.0-31-generic");
}
