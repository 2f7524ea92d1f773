// Start-up of the short-lived query mode (app.capabilities, app.version,
// app.history) and of --version against a plain C++ program that
// prints "{}", run alternately in the same loop so both see the same load.
//
//   bench-startup [RUNS] [PROGRAM...]
//
// RUNS defaults to 200 runs of each. Each extra PROGRAM (another build of
// zerlap-orvan, say the one before a change) runs the same four alongside.
// Goals: app.version within 2x of the plain program, app.history and
// --version within 1.3x. Beside the wall time, each start's CPU time (user +
// system, from wait4): on a busy machine the wall time is mostly waiting for
// a core, which the CPU time leaves out; and its page faults, which make up
// much of what a start costs beyond the plain program's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Subject {
  const char* label;  // null: the command line itself
  std::vector<std::string> argv;
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  std::vector<double> faults;
};

// One start to exit; stdout and stderr go to /dev/null. Negative on failure.
// `cpu_ms` gets the child's user and system time, `faults` its page faults.
double run_once(const std::vector<std::string>& args, char* const* envp, double* cpu_ms = nullptr,
                double* faults = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  struct rusage ru {};
  wait4(pid, &st, 0, &ru);
  auto t1 = std::chrono::steady_clock::now();
  if (cpu_ms)
    *cpu_ms = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
  if (faults) *faults = double(ru.ru_minflt + ru.ru_majflt);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) runs = 1;
  // The query reads no settings, but keep it away from the real folders all the same.
  char tmpl[] = "/tmp/zorq-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("ZORQ_", 0) != 0) env.push_back(kv);
  }
  env.push_back(std::string("ZORQ_DATA_DIR=") + tmpl + "/data");
  env.push_back(std::string("ZORQ_CONFIG_DIR=") + tmpl + "/config");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Both live in the build folder: the program at its top, the peer beside this one.
  std::error_code ec;
  auto here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  std::vector<Subject> subjects = {
      {"plain C++ program printing {}", {(here / "zorq-bench-peer").string()}, {}, {}, {}},
  };
  std::vector<std::string> programs = {(here.parent_path() / "zerlap-orvan").string()};
  for (int i = 2; i < argc; ++i) programs.push_back(argv[i]);
  for (const auto& program : programs) {
    for (const char* q : {"app.capabilities", "app.version", "app.history"})
      subjects.push_back({nullptr, {program, "--query", q}, {}, {}, {}});
    subjects.push_back({nullptr, {program, "--version"}, {}, {}, {}});
  }
  // A few unmeasured starts first, so both have their files in the page cache.
  for (int i = 0; i < 5; ++i)
    for (auto& s : subjects) run_once(s.argv, envp.data());
  for (int i = 0; i < runs; ++i)
    for (auto& s : subjects) {
      double cpu = 0, faults = 0;
      double ms = run_once(s.argv, envp.data(), &cpu, &faults);
      if (ms < 0) {
        std::fprintf(stderr, "%s: failed to run\n", s.argv[0].c_str());
        return 1;
      }
      s.ms.push_back(ms);
      s.cpu_ms.push_back(cpu);
      s.faults.push_back(faults);
    }
  std::filesystem::remove_all(tmpl, ec);

  // The goals are of the times; the faults are there to explain them.
  auto table = [&](const char* title, std::vector<double> Subject::*of, bool goals = true) {
    std::printf("%-60s %9s %9s %9s %9s %6s  (%d runs each, alternating)\n", title, "min", "median", "p90", "x plain",
                "goal", runs);
    double plain = quantile(subjects[0].*of, 0.5);
    for (const auto& s : subjects) {
      std::string label = s.label ? s.label : s.argv[0] == programs[0] ? "zerlap-orvan" : s.argv[0];
      std::string goal;
      if (!s.label) {
        for (size_t i = 1; i < s.argv.size(); ++i) label += " " + s.argv[i];
        if (goals) goal = s.argv.back() == "app.version" ? "2.0" : s.argv.back() == "app.capabilities" ? "" : "1.3";
      }
      const auto& v = s.*of;
      std::printf("%-60s %9.2f %9.2f %9.2f %9.2f %6s\n", label.c_str(), quantile(v, 0), quantile(v, 0.5),
                  quantile(v, 0.9), quantile(v, 0.5) / plain, goal.c_str());
    }
  };
  table("start to exit, ms", &Subject::ms);
  std::printf("\n");
  table("CPU (user + system), ms", &Subject::cpu_ms);
  std::printf("\n");
  table("page faults", &Subject::faults, false);
  return 0;
}
