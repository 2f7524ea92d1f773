#pragma once
// What the benchmark programs share: a console reporter that also keeps each
// benchmark's mean time per iteration, so a program can print its ratios to
// the peer it ran beside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zorq_bench {

class Timings : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double real_ms = 0, cpu_ms = 0;
  };
  std::map<std::string, Figures> per_call;  // by function name

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double n = double(r.iterations);
        per_call[r.run_name.function_name] = {r.real_accumulated_time * 1e3 / n, r.cpu_accumulated_time * 1e3 / n};
      }
    ConsoleReporter::ReportRuns(runs);
  }

  // Mean real time in ms; 0 when the benchmark did not run.
  double ms(const std::string& name) const {
    auto it = per_call.find(name);
    return it == per_call.end() ? 0.0 : it->second.real_ms;
  }
  // a's time over b's; 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    return ms(a) > 0 && ms(b) > 0 ? ms(a) / ms(b) : 0.0;
  }
};

// A fresh folder /tmp/zorq-bench-NAME-XXXXXX holding the program's data
// ("data") and configuration ("cfg") folders; empty when it cannot be made.
inline std::filesystem::path scratch_folders(const std::string& name) {
  std::string tmpl = "/tmp/zorq-bench-" + name + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  const std::filesystem::path base = tmpl;
  ::setenv("ZORQ_DATA_DIR", (base / "data").c_str(), 1);
  ::setenv("ZORQ_CONFIG_DIR", (base / "cfg").c_str(), 1);
  return base;
}

// Starts one program (found on PATH unless `program` holds a "/") with its
// output, and its errors unless `keep_errors`, on /dev/null. Its pid, or -1.
inline pid_t spawn_quiet(std::vector<std::string> args, const char* program = nullptr, bool keep_errors = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!keep_errors) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program ? program : argv[0], &fa, nullptr, argv.data(), ::environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs it and waits: the peer of a query in a benchmark. Its exit status, or
// -1 when it could not start or was killed.
inline int run_quiet(std::vector<std::string> args, const char* program = nullptr) {
  pid_t pid = spawn_quiet(std::move(args), program);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zorq_bench
