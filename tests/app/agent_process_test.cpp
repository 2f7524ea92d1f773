// The agent as a process: lock, marker, take-over, unclean ends and the log
// filter. Agents run with a short scheduler pass so a take-over shows in
// well under a second.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Folders {
  zorq_test::TempDir tmp;
  fs::path data() const { return tmp.path / "data"; }
  fs::path config() const { return tmp.path / "config"; }
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    extra.push_back("ZORQ_DATA_DIR=" + data().string());
    extra.push_back("ZORQ_CONFIG_DIR=" + config().string());
    extra.push_back("ZORQ_SCHEDULER_INTERVAL_MS=100");
    return extra;
  }
  std::string logs() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data() / "logs", ec)) all += zorq_test::read_file(e.path());
    return all;
  }
};

// The agent with the test's folders; ZORQ_LOG only where a test sets it.
pid_t spawn_agent(const std::vector<std::string>& overrides) {
  return zorq_test::spawn_agent(overrides, {"ZORQ_LOG="});
}

using zorq_test::eventually;

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Exit status of a stopped agent, or -1 when it did not end in time. The
// limit is generous for a loaded machine; an agent held up by work it should
// have ended takes 15 s or more.
int wait_exit(pid_t pid, std::chrono::milliseconds limit = 10000ms) {
  int st = 0;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// Kills what a failed assertion left running.
struct Reaper {
  std::vector<pid_t> pids;
  ~Reaper() {
    for (pid_t p : pids)
      if (waitpid(p, nullptr, WNOHANG) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
  }
};

bool lock_is_held(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::vector<fs::path> crash_files(const fs::path& data) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data / "crash", ec)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(AgentProcess, HoldsTheLockAndStopsCleanlyOnSigterm) {
  Folders f;
  Reaper reaper;
  pid_t pid = spawn_agent(f.env());
  ASSERT_GT(pid, 0);
  reaper.pids.push_back(pid);
  ASSERT_TRUE(eventually([&] { return f.logs().find("background start: recorder=true interactive=false") != std::string::npos; }))
      << f.logs();
  EXPECT_TRUE(lock_is_held(f.data() / "agent.lock"));
  EXPECT_EQ(zorq_test::read_file(f.data() / "running.marker"), std::to_string(pid));
  EXPECT_NE(f.logs().find("agent starting"), std::string::npos);

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_FALSE(fs::exists(f.data() / "running.marker"));
  EXPECT_NE(f.logs().find("clean shutdown"), std::string::npos);
  EXPECT_FALSE(lock_is_held(f.data() / "agent.lock"));
  EXPECT_TRUE(crash_files(f.data()).empty());
}

// The sampler sleeps a whole minute between samples here; a stop request
// must end it at once, before the agent writes its clean end.
TEST(AgentProcess, MetricsSamplerEndsAtSigterm) {
  Folders f;
  Reaper reaper;
  zorq_test::write_file(f.config() / "settings.json", R"({"monitor_interval_secs": 60})");
  pid_t pid = spawn_agent(f.env());
  ASSERT_GT(pid, 0);
  reaper.pids.push_back(pid);
  ASSERT_TRUE(eventually([&] { return f.logs().find("background start") != std::string::npos; })) << f.logs();
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  std::string logs = f.logs();
  size_t stopped = logs.find("metrics sampler stopped");
  ASSERT_NE(stopped, std::string::npos) << logs;
  EXPECT_LT(stopped, logs.find("clean shutdown"));
}

TEST(AgentProcess, SecondAgentTakesOverAndAKilledOneIsReportedNextStart) {
  Folders f;
  Reaper reaper;
  pid_t a = spawn_agent(f.env());
  ASSERT_GT(a, 0);
  reaper.pids.push_back(a);
  ASSERT_TRUE(eventually([&] { return f.logs().find("recorder=true") != std::string::npos; })) << f.logs();

  pid_t b = spawn_agent(f.env());
  ASSERT_GT(b, 0);
  reaper.pids.push_back(b);
  ASSERT_TRUE(eventually([&] { return f.logs().find("recorder=false interactive=false") != std::string::npos; }))
      << f.logs();
  // A running first agent is not an unclean end.
  EXPECT_TRUE(crash_files(f.data()).empty());
  EXPECT_EQ(zorq_test::read_file(f.data() / "running.marker"), std::to_string(a) + "\n" + std::to_string(b));
  EXPECT_EQ(count(f.logs(), "took over history recording"), 0u);

  kill(a, SIGKILL);
  EXPECT_EQ(wait_exit(a), 128 + SIGKILL);
  ASSERT_TRUE(eventually([&] { return f.logs().find("took over history recording") != std::string::npos; }, 3000ms))
      << f.logs();
  EXPECT_TRUE(lock_is_held(f.data() / "agent.lock"));

  kill(b, SIGTERM);
  EXPECT_EQ(wait_exit(b), 0);
  // The killed agent's id stays behind.
  EXPECT_EQ(zorq_test::read_file(f.data() / "running.marker"), std::to_string(a));

  pid_t c = spawn_agent(f.env());
  ASSERT_GT(c, 0);
  reaper.pids.push_back(c);
  std::string expected = "previous session did not shut down cleanly (process " + std::to_string(a) + ")";
  ASSERT_TRUE(eventually([&] { return f.logs().find(expected) != std::string::npos; })) << f.logs();
  auto crashes = crash_files(f.data());
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0].filename().string().rfind("unclean-", 0), 0u);
  EXPECT_NE(zorq_test::read_file(crashes[0]).find("\"message\": \"Previous session did not shut down cleanly\""),
            std::string::npos);
  kill(c, SIGTERM);
  EXPECT_EQ(wait_exit(c), 0);
  EXPECT_FALSE(fs::exists(f.data() / "running.marker"));
}

namespace {

// The agent inside tests/ns/run, with `tools` standing in for the machine's
// programs; the pid of ns/run, which ends with the agent's status.
// Its first update check comes at once, not once a desktop has settled.
pid_t spawn_agent_with_tools(const Folders& f, const fs::path& tools, const std::vector<std::string>& ns_options = {},
                             std::vector<std::string> env = {}) {
  env.push_back("ZORQ_SETTLE_SECS=0");
  std::vector<std::string> envs = zorq_test::child_environment(f.env(env), {"ZORQ_LOG="});
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"/bin/bash", zorq_test::tests_file("ns/run")};
  args.insert(args.end(), ns_options.begin(), ns_options.end());
  args.insert(args.end(), {"--tools", tools.string(), "--", zorq_test::program(), "--agent"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

bool process_alive(pid_t pid) {
  std::string stat = zorq_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

// The first alert pass asks apt-get for a simulation that never ends by
// itself. A stop ends the pass and the agent at once (the agent used to wait
// out its delivery budget), keeps nothing of the pass, and the next start
// asks apt-get again.
TEST(AgentProcess, AStopEndsTheAlertPassInsideAptGetAndKeepsNothingOfIt) {
  ZORQ_NEED_TOOL_NAMESPACE();
  Folders f;
  Reaper reaper;
  zorq_test::write_file(f.config() / "settings.json", R"({"monitor_interval_secs": 1})");
  const fs::path tools = f.tmp.path / "tools", asked = f.tmp.path / "apt-asked", answer = f.tmp.path / "apt-answer";
  const fs::path sims = f.data() / "cache/apt-sim.json";
  ASSERT_EQ(::mkfifo(answer.c_str(), 0600), 0);
  // Notes its pid, then prints what `answer` holds: a fifo nobody writes to
  // keeps it waiting for good.
  zorq_test::write_file(tools / "apt-get",
                        "#!/bin/sh\necho $$ >> '" + asked.string() + "'\nexec cat '" + answer.string() + "'\n");
  // What a failed run left behind: agents (not children of this process)
  // are killed, a fake waiting on the fifo gets its end of file.
  struct Leftovers {
    fs::path fifo;
    std::vector<pid_t> agents;
    ~Leftovers() {
      for (pid_t p : agents)
        if (process_alive(p)) kill(p, SIGKILL);
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  } leftovers{answer, {}};
  auto agent_of = [&] { return static_cast<pid_t>(std::stol(zorq_test::read_file(f.data() / "running.marker"))); };

  pid_t ns = spawn_agent_with_tools(f, tools);
  ASSERT_GT(ns, 0);
  reaper.pids.push_back(ns);
  ASSERT_TRUE(eventually([&] { return !zorq_test::read_file(asked).empty(); }, 60000ms)) << "apt-get was never asked\n"
                                                                                         << f.logs();
  const pid_t agent = agent_of();
  const pid_t fake = static_cast<pid_t>(std::stol(zorq_test::read_file(asked)));
  leftovers.agents.push_back(agent);
  kill(agent, SIGTERM);
  EXPECT_EQ(wait_exit(ns), 0) << f.logs();
  EXPECT_NE(f.logs().find("clean shutdown"), std::string::npos) << f.logs();
  EXPECT_TRUE(eventually([&] { return !process_alive(fake); })) << "the simulation outlived the agent";
  EXPECT_FALSE(fs::exists(sims)) << zorq_test::read_file(sims);

  // Answered this time: the next start's pass asks again and keeps the reply.
  fs::remove(answer);
  zorq_test::write_file(answer, "0 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.\n");
  pid_t again = spawn_agent_with_tools(f, tools);
  ASSERT_GT(again, 0);
  reaper.pids.push_back(again);
  ASSERT_TRUE(eventually([&] { return fs::exists(sims); }, 60000ms)) << f.logs();
  EXPECT_GE(count(zorq_test::read_file(asked), "\n"), 2u);
  EXPECT_NE(zorq_test::read_file(sims).find("0 upgraded"), std::string::npos) << zorq_test::read_file(sims);
  const pid_t second = agent_of();
  leftovers.agents.push_back(second);
  kill(second, SIGTERM);
  EXPECT_EQ(wait_exit(again), 0) << f.logs();
}

// Counting pending updates asks snapd (a stand-in here): the count reaches
// the alert, while the HTTP client and its TLS libraries, which would stay
// mapped for the agent's whole life, are loaded only by the query run that
// counts.
TEST(AgentProcess, CountsSnapRefreshesWithoutLoadingTheHttpClient) {
  ZORQ_NEED_TOOL_NAMESPACE();
  Folders f;
  Reaper reaper;
  const fs::path tools = f.tmp.path / "tools", snapd = f.tmp.path / "snapd", requests = f.tmp.path / "requests";
  zorq_test::write_file(tools / "apt-get",
                        "#!/bin/sh\necho 'Inst a [1] (2 Debian:12/stable [amd64])'\n"
                        "echo '1 upgraded, 0 newly installed, 0 to remove and 0 not upgraded.'\n");
  // No package cache of its own: apt-get is a stand-in as well.
  zorq_test::write_file(tools / "apt-cache", "#!/bin/sh\nexit 1\n");
  zorq_test::write_file(snapd / "routes.json", R"({"GET /v2/find?select=refresh":
    {"body": {"type": "sync", "status-code": 200, "result": [{"name": "core22"}]}}})");
  pid_t ns = spawn_agent_with_tools(f, tools, {"--snapd", snapd.string()}, {"NS_LOG=" + requests.string()});
  ASSERT_GT(ns, 0);
  reaper.pids.push_back(ns);
  const fs::path notices = f.data() / "notifications.json";
  ASSERT_TRUE(eventually([&] { return zorq_test::read_file(notices).find("1 APT, 1 snap") != std::string::npos; },
                         60000ms))
      << zorq_test::read_file(notices) << f.logs();
  EXPECT_NE(zorq_test::read_file(requests).find("GET /v2/find?select=refresh"), std::string::npos);
  const pid_t agent = static_cast<pid_t>(std::stol(zorq_test::read_file(f.data() / "running.marker")));
  const std::string maps = zorq_test::read_file("/proc/" + std::to_string(agent) + "/maps");
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("libcurl"), std::string::npos);
  kill(agent, SIGTERM);
  EXPECT_EQ(wait_exit(ns), 0) << f.logs();
}

TEST(AgentProcess, LogFilterFromZorqLog) {
  struct Case {
    const char* value;
    bool debug, app, entry;
  };
  const std::vector<Case> cases = {
      {"debug", true, true, true},
      {"zorq::app=off,info", false, false, true},
      {"loud!!", false, true, true},
  };
  std::vector<std::unique_ptr<Folders>> folders;
  Reaper reaper;
  for (const auto& c : cases) {
    folders.push_back(std::make_unique<Folders>());
    pid_t pid = spawn_agent(folders.back()->env({std::string("ZORQ_LOG=") + c.value}));
    ASSERT_GT(pid, 0);
    reaper.pids.push_back(pid);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& f = *folders[i];
    // Three agents start at once; under the sanitizers on a busy machine that
    // takes longer than the usual five seconds.
    ASSERT_TRUE(eventually([&] { return f.logs().find("agent starting") != std::string::npos; }, 60s))
        << cases[i].value;
    // The scheduler's first pass has logged every job it runs once the memory
    // sampler, the last of them, has written its history.
    eventually([&] { return fs::exists(f.data() / "processes/memory-history.json"); });
    kill(reaper.pids[i], SIGTERM);
    EXPECT_EQ(wait_exit(reaper.pids[i]), 0);
    std::string logs = f.logs();
    EXPECT_EQ(logs.find(" DEBUG ") != std::string::npos, cases[i].debug) << cases[i].value << "\n" << logs;
    EXPECT_EQ(logs.find("zorq::app: background start") != std::string::npos, cases[i].app) << cases[i].value;
    EXPECT_EQ(logs.find("zorq::app: clean shutdown") != std::string::npos, cases[i].app) << cases[i].value;
    EXPECT_EQ(logs.find("zorq: agent starting") != std::string::npos, cases[i].entry) << cases[i].value;
  }
}

TEST(QueryProcess, LogsNothingAndPrintsOnlyTheReply) {
  Folders f;
  auto r = zorq_test::run_program({"--query", "app.prefs"}, {"ZORQ_DATA_DIR=" + f.data().string(),
                                                             "ZORQ_CONFIG_DIR=" + f.config().string(),
                                                             "ZORQ_LOG=trace"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
  EXPECT_FALSE(fs::exists(f.data() / "logs"));
  EXPECT_FALSE(fs::exists(f.config() / "settings.json"));
}
