// The per-process readers the process table calls for every process,
// describe_pid and nice_of over all of /proc, beside one run of
//   ps -eo pid,uid,ni,comm,args >/dev/null
// which reads the same facts, in the same run. The goal: not slower than ps.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support.hpp"

#include "modules/processes/readers.hpp"

extern char** environ;

namespace {

std::vector<uint32_t> pids() {
  std::vector<uint32_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    uint32_t v = 0;
    const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
    auto [p, ec] = std::from_chars(e->d_name, end, v);
    if (ec == std::errc() && p == end) out.push_back(v);
  }
  ::closedir(d);
  return out;
}

bool run_ps() {
  const char* argv[] = {"ps", "-eo", "pid,uid,ni,comm,args", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, "/usr/bin/ps", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Ps(benchmark::State& state) {
  for (auto _ : state)
    if (!run_ps()) state.SkipWithError("ps failed");
  state.counters["processes"] = static_cast<double>(pids().size());
}

void BM_Readers(benchmark::State& state) {
  size_t seen = 0;
  for (auto _ : state) {
    seen = 0;
    for (uint32_t pid : pids()) {
      auto info = processes::describe_pid(core::host(), pid);
      auto nice = processes::nice_of(core::host(), pid);
      benchmark::DoNotOptimize(info);
      benchmark::DoNotOptimize(nice);
      seen += info.has_value();
    }
  }
  state.counters["processes"] = static_cast<double>(seen);
}


}  // namespace

int main(int argc, char** argv) {
  for (auto [name, fn] : {std::pair{"BM_Ps", &BM_Ps}, {"BM_Readers", &BM_Readers}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nreaders / ps: %.2fx\n", reporter.ratio("BM_Readers", "BM_Ps"));
  benchmark::Shutdown();
  return 0;
}
