// Scheduled backups in a running agent: a due job starts once, runs to its
// end, and a job whose drive is gone is reported once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

pid_t ba_spawn(const std::vector<std::string>& overrides) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& o : overrides)
      if (kv.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
    if (!replaced) envs.push_back(kv);
  }
  for (const auto& o : overrides) envs.push_back(o);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = zorq_test::program(), flag = "--agent";
  char* argv[] = {prog.data(), flag.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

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
  const std::string due = save({{"name", "Due"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "dst").string()}});
  save({{"name", "Off"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "dst").string()}, {"enabled", false}});
  const std::string away = save({{"name", "Away"}, {"schedule", "every 5m"}, {"destination", (tmp.path / "gone").string()}});
  fs::remove(tmp.path / "gone");

  const pid_t pid = ba_spawn(env);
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
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!finished() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);

  std::vector<std::string> due_lines, away_lines;
  for (const auto& e : ba_history(data)) {
    if (e["job"] == due) due_lines.push_back(e["result"]);
    else if (e["job"] == away) away_lines.push_back(e["result"]);
    else ADD_FAILURE() << "a line for a disabled job: " << e.dump();
  }
  EXPECT_EQ(due_lines, (std::vector<std::string>{"started", "success"}));
  EXPECT_EQ(away_lines, (std::vector<std::string>{"failed"}));
  EXPECT_TRUE(fs::exists(tmp.path / "dst/zorq-Due"));
}

}  // namespace
