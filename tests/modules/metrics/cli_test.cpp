// The metrics rows through the program's query mode, each run a process of
// its own with private folders.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct MetricsCli : testing::Test {
  zorq_test::TempDir dir;
  std::vector<std::string> env() const {
    return {"HOME=" + dir.path.string(), "ZORQ_CONFIG_DIR=" + (dir.path / "cfg").string(),
            "ZORQ_DATA_DIR=" + (dir.path / "data").string()};
  }
  json reply(const std::string& name, const std::string& args = "") {
    std::vector<std::string> argv = {"--query", name};
    if (!args.empty()) argv.push_back(args);
    auto r = zorq_test::run_program(argv, env());
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    auto v = core::json_io::parse(r.out);
    return v ? v.value() : json();
  }
};

TEST_F(MetricsCli, FirstSampleOfAProcessAndTheRowsWithoutState) {
  json cur = reply("metrics.current");
  EXPECT_EQ(cur["_availability"]["status"], "available");
  json d = cur["data"];
  EXPECT_EQ(d.size(), 29u);
  EXPECT_EQ(d["net_rx_bps"], 0.0);  // no earlier counters in a fresh process
  EXPECT_EQ(d["disk_read_bps"], 0.0);
  for (const auto& disk : d["disks"]) EXPECT_EQ(disk["util"], 0.0);
  EXPECT_EQ(reply("storage.io")["data"], json::array());  // never samples
  EXPECT_EQ(reply("metrics.history")["data"], json::parse(R"({"resolution":"live","points":[]})"));
  EXPECT_EQ(reply("metrics.history", R"({"range":"30d"})")["data"]["complete"], false);
  EXPECT_EQ(reply("performance.marks")["data"], json::array());
  EXPECT_FALSE(reply("performance.bottlenecks")["data"].empty());
  EXPECT_TRUE(reply("performance.throttling")["_availability"].contains("reason"));

  auto missing = zorq_test::run_program({"--query", "performance.compare", "{}"}, env());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing argument 'from'"), std::string::npos) << missing.err;
}

TEST_F(MetricsCli, MarksPersistAndCompare) {
  json m = reply("performance.mark", R"({"label":"a:b/c#d\te"})")["data"];
  EXPECT_EQ(m["label"], "abcde");
  EXPECT_EQ(m["samples"], 0);
  json marks = reply("performance.marks")["data"];
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]["id"], m["id"]);
  json c = reply("performance.compare", json{{"from", m["id"]}, {"to", "now"}}.dump())["data"];
  EXPECT_EQ(c["before"], "abcde");
  EXPECT_EQ(c["after"], "Now");
  EXPECT_EQ(c["rows"].size(), 9u);
  EXPECT_EQ(reply("performance.compare", R"({"from":"x","to":"now"})")["data"], json::parse(R"({"error":"mark not found"})"));
}

// The memory benchmark's sums are the same on every machine; one that cannot
// have its 576 MiB answers an error and exits normally.
TEST_F(MetricsCli, MemoryBenchmark) {
  json d = reply("performance.benchmark_mem")["data"];
  EXPECT_EQ(d["checksum"], 46'523'600);
  EXPECT_EQ(d["buffer_mb"], 256);
  for (const char* k : {"copy_gbps", "read_gbps", "latency_ns"}) EXPECT_TRUE(d[k].is_number() || d[k].is_null()) << k;

#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer's shadow memory cannot fit under the address-space limit below";
#endif
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string> envs = env();
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = zorq_test::program(), q = "--query", name = "performance.benchmark_mem";
  char* argv[] = {prog.data(), q.data(), name.data(), nullptr};
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit lim {400ul << 20, 400ul << 20};
    setrlimit(RLIMIT_AS, &lim);
    dup2(err[1], 2);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execve(prog.c_str(), argv, envp.data());
    _exit(127);
  }
  ::close(err[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  auto e = core::json_io::parse(text);
  ASSERT_TRUE(e) << text;
  EXPECT_EQ(e.value()["code"], "invalid_input");
  EXPECT_EQ(e.value()["message"], "Not enough memory for the memory benchmark (it needs 576 MiB)");
}

// Workers that cannot start did no work: a process allowed no more threads
// reports none, not the machine's count with their share of the time.
TEST_F(MetricsCli, CpuBenchmarkCountsOnlyWorkersThatRan) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user with a thread limit";
  // The limit counts every process of the user: one that nothing else runs as.
  const uid_t user = zorq_test::unused_uid();
  ASSERT_EQ(::chown(dir.path.c_str(), user, user), 0);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::vector<std::string> envs = env();
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = zorq_test::program_for_anyone(), q = "--query", name = "performance.benchmark_cpu";
  char* argv[] = {prog.data(), q.data(), name.data(), nullptr};
  // Opened while still root: the build tree may lie in a folder only root
  // may enter (/root), which the other user could not walk to.
  const int exe = ::open(prog.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(exe, 0) << prog;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Counted per user: the user runs nothing else, so the process itself is
    // the one task it may have.
    struct rlimit lim {1, 1};
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setrlimit(RLIMIT_NPROC, &lim) != 0 || setuid(user) != 0)
      _exit(126);
    dup2(out[1], 1);
    ::execveat(exe, "", argv, envp.data(), AT_EMPTY_PATH);
    _exit(127);
  }
  ::close(exe);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  ASSERT_EQ(WEXITSTATUS(st), 0) << text;
  json d = json::parse(text)["data"];
  EXPECT_EQ(d["threads"], 0) << d;
  EXPECT_EQ(d["multi_mops"], nullptr);
  EXPECT_EQ(d["scaling"], nullptr);
  EXPECT_GT(d["single_mops"].get<double>(), 0.0);

  // Unlimited, every worker runs.
  json free_run = reply("performance.benchmark_cpu")["data"];
  EXPECT_GE(free_run["threads"].get<unsigned>(), 1u);
  EXPECT_GT(free_run["multi_mops"].get<double>(), 0.0);
}

}  // namespace
