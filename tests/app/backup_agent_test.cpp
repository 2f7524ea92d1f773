// Scheduled backups in a running agent: a due job starts once, runs to its
// end, and a job whose drive is gone is reported once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Gives the history entries in file order, or none while the file does not exist yet. The agent
// may be writing meanwhile, so only text ended by a newline is parsed: one full line followed by
// half a record gives one entry, and the half is picked up by a later call.
std::vector<json> ba_history(const fs::path& data) {
  std::vector<json> out;
  std::error_code ec;
  if (!fs::exists(data / "history/backups.jsonl", ec)) return out;
  const std::string text = zorq_test::read_file(data / "history/backups.jsonl");
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(json::parse(text.substr(start, nl - start)));
  return out;
}

TEST(BackupAgent, DueJobsStartOnceAndAMissingDriveIsReportedOnce) {
  if (!core::exec::command_exists("rsync")) GTEST_SKIP() << "rsync is not installed";
  zorq_test::TempDir tmp;
  const fs::path data = tmp.path / "data", config = tmp.path / "config";
  // A pass every 100 ms gives the scheduler many chances to start or report a job twice while the
  // test waits.
  const std::vector<std::string> env = {"ZORQ_DATA_DIR=" + data.string(), "ZORQ_CONFIG_DIR=" + config.string(),
                                        "HOME=" + tmp.path.string(), "ZORQ_SCHEDULER_INTERVAL_MS=100"};
  zorq_test::write_file(tmp.path / "src/Docs/a.txt", "alpha");
  fs::create_directories(tmp.path / "dst");
  fs::create_directories(tmp.path / "gone");
  auto save = [&](json job) {
    job["kind"] = "files";
    job["engine"] = "rsync";
    job["sources"] = {(tmp.path / "src/Docs").string()};
    if (!job.contains("enabled")) job["enabled"] = true;
    auto r = zorq_test::run_program({"--query", "backup.save_job", json{{"job", job}}.dump()}, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return json::parse(r.out)["data"]["id"].get<std::string>();
  };
  // A job that has never run is due at once, and five minutes is longer than the whole wait, so a
  // second start would be an error.
  const std::string due = save({{"name", "Due"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "dst").string()}});
  save({{"name", "Off"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "dst").string()}, {"enabled", false}});
  const std::string away = save({{"name", "Away"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "gone").string()}});
  // The folder is there when the job is saved and gone before the agent starts, as with an
  // unplugged drive.
  fs::remove(tmp.path / "gone");

  const pid_t pid = zorq_test::spawn_agent(env);
  ASSERT_GT(pid, 0);
  // One pass has run both jobs: the due one succeeded, the away one failed.
  auto finished = [&] {
    bool ok = false, failed = false;
    for (const auto& e : ba_history(data)) {
      ok = ok || (e["job"] == due && e["result"] == "success");
      failed = failed || (e["job"] == away && e["result"] == "failed");
    }
    return ok && failed;
  };
  // The result is not checked here: after a timeout the agent must still be stopped, and the
  // comparisons below then fail.
  zorq_test::eventually(finished, 20s, 50ms);
  kill(pid, SIGTERM);
  int st = 0;
  // Reaping the agent before the history is read again means it can add no more lines.
  waitpid(pid, &st, 0);

  std::vector<std::string> due_lines, away_lines;
  for (const auto& e : ba_history(data)) {
    if (e["job"] == due) due_lines.push_back(e["result"]);
    else if (e["job"] == away) away_lines.push_back(e["result"]);
    else ADD_FAILURE() << "a line for a disabled job: " << e.dump();
  }
  // Whole lists are compared, so a repeated line fails too. The missing drive gives "failed" with
  // no "started" before it.
  EXPECT_EQ(due_lines, (std::vector<std::string>{"started", "success"}));
  EXPECT_EQ(away_lines, (std::vector<std::string>{"failed"}));
  EXPECT_TRUE(fs::exists(tmp.path / "dst/zorq-Due"));
}

}  // namespace
