// "hardware.cpu" beside a bare run of "lscpu -J", alternating run by run;
// prints the medians and the ratio (goal: at most 1.2x, lscpu dominates).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/hardware/cpu.hpp"

// Handed to posix_spawn so that the bare lscpu runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// An even count: median() takes sorted element 20, the upper of the two middle values.
constexpr int kRounds = 40;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Times only the spawn and the wait. The redirections are prepared before the clock starts and
// released after it is read, and the output goes to /dev/null unparsed.
double bare_ms(const std::string& lscpu) {
  char* argv[] = {const_cast<char*>(lscpu.c_str()), const_cast<char*>("-J"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  double ms = ms_since(t0);
  posix_spawn_file_actions_destroy(&fa);
  return ms;
}

double handler_ms() {
  auto t0 = Clock::now();
  auto reply = hardware::cpu(core::host());
  double ms = ms_since(t0);
  // The check comes after the clock is read, so it adds nothing to the time. An empty lscpu field
  // gives -1, which main looks for once all rounds are done.
  return reply.value["data"]["lscpu"].empty() ? -1 : ms;
}

// The parts: lscpu through the runner, and the readers with no lscpu at all.
double runner_ms() {
  auto t0 = Clock::now();
  auto out = core::exec::run_json("lscpu", {"-J"});
  return ms_since(t0);
}

double readers_ms(const nlohmann::json& sample) {
  auto t0 = Clock::now();
  // The null pointer stands in for the lscpu output and the sample is supplied by the caller,
  // which leaves just the readers to be timed.
  auto data = hardware::cpu_report(core::host(), nullptr, sample);
  return ms_since(t0);
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  auto lscpu = core::exec::find_program("lscpu");
  if (!lscpu) {
    std::puts("lscpu is not installed; nothing to compare");
    return 0;
  }
  handler_ms();  // the metrics sampler's first sample is taken here, once per process
  const nlohmann::json sample = {{"freq_mhz", nullptr}, {"per_core", nullptr}};
  std::vector<double> bare, handler, runner, readers;
  // One run of each kind per round, so a change in machine load falls on all four lists alike.
  for (int i = 0; i < kRounds; ++i) {
    bare.push_back(bare_ms(*lscpu));
    handler.push_back(handler_ms());
    runner.push_back(runner_ms());
    readers.push_back(readers_ms(sample));
  }
  // Comparing doubles exactly works here because the -1 is stored as returned, with no arithmetic
  // in between.
  if (std::find(handler.begin(), handler.end(), -1.0) != handler.end()) {
    std::puts("hardware::cpu answered without lscpu's fields");
    return 1;
  }
  double b = median(bare), h = median(handler);
  std::printf("lscpu -J        %8.2f ms (median of %d)\n", b, kRounds);
  std::printf("hardware::cpu   %8.2f ms (median of %d)\n", h, kRounds);
  // Each part has its own median, so the two need not add up to the handler's figure.
  std::printf("  of which lscpu through the runner %8.2f ms, the readers %6.2f ms\n", median(runner),
              median(readers));
  std::printf("ratio           %8.2fx (goal <= 1.2x)\n", h / b);
  return 0;
}
