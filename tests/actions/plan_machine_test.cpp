// Each arm reads the machine it is handed: its environment, its account's
// Trash, its mounts and its tools. The process's own tool folders hold nothing
// here, so an arm that asked the process's machine instead shows at once.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/backup/jobs.hpp"
#include "plan_support.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

namespace {

namespace fs = std::filesystem;
using actions::plan::Machine;
using nlohmann::json;

class PlanMachine : public ::testing::Test {
 protected:
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv cfg{"ZORQ_CONFIG_DIR", (dir.path / "cfg").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};
  zorq_test::TempDir no_tools;
  core::exec::ScopedToolFolders process_tools{{no_tools.path.string()}};

  Machine with_env(core::Host::Environment env) {
    Machine m;
    m.host.environment = std::move(env);
    return m;
  }
  Machine over_root(const fs::path& root) {
    Machine m;
    m.host.root = root;
    return m;
  }
};

TEST_F(PlanMachine, ArmsReadTheMachineTheyAreGiven) {
  // An account whose Trash holds one file.
  const fs::path home = dir.path / "home";
  zorq_test::write_file(home / ".local/share/Trash/files/old.txt", "12345");
  zorq_test::write_file(home / ".local/share/Trash/info/old.txt.trashinfo",
                        "[Trash Info]\nPath=/home/u/old.txt\nDeletionDate=2026-01-02T03:04:05\n");
  Machine trash_owner;
  trash_owner.host.account = core::Host::Account{1000, "u", home};

  // A machine whose root file system is btrfs, and one with no mounts at all.
  const fs::path cow = dir.path / "cow", bare = dir.path / "bare";
  zorq_test::write_file(cow / "proc/self/mounts", "/dev/vda1 / btrfs rw,relatime 0 0\n");
  fs::create_directories(bare);
  const fs::path victim = dir.path / "victim.txt", bench = dir.path / "bench";
  zorq_test::write_file(victim, "secret");
  fs::create_directories(bench);

  // A backup job whose engine only one machine has.
  const fs::path tools = dir.path / "tools";
  for (const char* name : {"restic", "secret-tool"}) {
    zorq_test::write_file(tools / name, "#!/bin/sh\nexit 0\n");
    fs::permissions(tools / name, fs::perms::owner_all);
  }
  fs::create_directories(dir.path / "repo");
  fs::create_directories(dir.path / "src");
  auto saved = backup::save_job(core::host(), json{{"job",
                                                    {{"name", "R"},
                                                     {"kind", "files"},
                                                     {"engine", "restic"},
                                                     {"sources", {(dir.path / "src").string()}},
                                                     {"destination", (dir.path / "repo").string()}}}});
  ASSERT_TRUE(saved) << saved.error().message;
  const std::string job = saved->value["data"]["id"];
  Machine with_restic{.host = zorq_test::tools_host({tools})};
  Machine without_restic{.host = zorq_test::tools_host({no_tools.path})};

  const std::string over_ssh = "192.0.2.1 50000 192.0.2.2 22";
  struct Case {
    std::string what;
    json action;
    Machine machine;
    std::string refusal;  // empty: planned, and the plan shows `shows`
    std::string shows = "";
  };
  const Case cases[] = {
      {"ssh stopped from an ssh session",
       {{"kind", "service"}, {"unit", "ssh.service"}, {"op", "stop"}, {"user", false}},
       with_env({{"SSH_CONNECTION", over_ssh}}),
       "ssh.service is a critical system service; stopping, disabling or masking it is blocked to protect your system"},
      {"ssh stopped at the machine",
       {{"kind", "service"}, {"unit", "ssh.service"}, {"op", "stop"}, {"user", false}},
       with_env({}),
       "",
       "ssh.service is an important system service"},
      {"ssh's restart policy from an ssh session",
       {{"kind", "service_restart_policy"}, {"unit", "ssh.service"}, {"policy", "always"}},
       with_env({{"SSH_CONNECTION", over_ssh}}),
       "Critical service recovery policy cannot be changed here"},
      {"the account's Trash", {{"kind", "trash_empty"}}, trash_owner, "", "1 item, 5 B"},
      {"shredding on btrfs",
       {{"kind", "file_shred"}, {"paths", {victim.string()}}},
       over_root(cow),
       "",
       "copy-on-write filesystems (btrfs)"},
      {"a benchmark where no disk is mounted",
       {{"kind", "disk_benchmark"}, {"dir", bench.string()}, {"size_mb", 16}},
       over_root(bare),
       "Not enough free space (need 32 MB, have 0 B)"},
      {"a backup on the machine with its engine",
       {{"kind", "backup_run"}, {"job_id", job}},
       with_restic,
       "",
       "Run backup: R"},
      {"a backup on the machine without",
       {{"kind", "backup_run"}, {"job_id", job}},
       without_restic,
       "restic is not installed (sudo apt install restic)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = plan_support::plan_text(c.action.dump(), c.machine);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r ? std::string("planned") : r.error().message, c.refusal);
      continue;
    }
    if (!r) {
      ADD_FAILURE() << r.error().message;
      continue;
    }
    const std::string shown = r->serialize();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
  }
}

}  // namespace
