// 200 command steps of `true` through the step runner against a shell loop
// running the same 200 programs, alternating run by run; prints the medians
// and their ratio (goal: within 1.5x).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "actions/exec.hpp"
#include "core/tasks.hpp"

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSteps = 200;

double shell_loop_ms() {
  char sh[] = "/bin/sh", c[] = "-c";
  char script[] = "i=0; while [ $i -lt 200 ]; do /bin/true; i=$((i+1)); done";
  char* argv[] = {sh, c, script, nullptr};
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return -1;
  int status;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Through a task of a registry, as an action runs: progress and stage
// updates included.
double steps_ms(const actions::Plan& plan) {
  core::tasks::Registry registry;
  std::promise<double> took;
  registry.spawn("bench", "files", false, [&](core::tasks::TaskHandle task) {
    auto t0 = Clock::now();
    auto r = actions::exec::run_steps(plan, task);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    took.set_value(r ? ms : -1);
  });
  return took.get_future().get();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  actions::Plan plan = actions::Plan::make("files", "bench", "bench");
  for (int i = 0; i < kSteps; ++i) {
    actions::Step s = actions::Step::make("true", {});
    s.progress = actions::ProgressParser::None;
    plan.steps.push_back(s);
  }
  std::vector<double> ours, shell;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(steps_ms(plan));
    shell.push_back(shell_loop_ms());
  }
  if (std::find(ours.begin(), ours.end(), -1.0) != ours.end()) {
    std::fprintf(stderr, "a step run failed\n");
    return 1;
  }
  double a = median(ours), b = median(shell);
  std::printf("200 steps of true: step runner %.1f ms, shell loop %.1f ms, ratio %.2f (goal <= 1.5)\n", a, b, a / b);
  return 0;
}
