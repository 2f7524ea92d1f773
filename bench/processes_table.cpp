// CPU time of the process table and the memory sampler beside ps and top, in
// one run, with N sleeping children (default 2,000; the first argument):
//   cold    the first refresh of a new table (every fact read); the whole
//           first snapshot (it refreshes twice) is printed beside it
//   steady  median of 20 refreshes 200 ms apart
//   sample  one memory sampling pass
//   oneshot what a --query process pays: a new table's whole first snapshot
//           (two refreshes and the rows), run alternately with ps
//   ps -eo pid,ppid,user,pcpu,pmem,rss,stat,lstart,args and
//   top -bn1: median of 10 runs each, the child's own rusage.
// Goal: every pass, and the one-shot snapshot, at most the cost of one ps
// run (try 5000). Then the wall time of
// two processes.details calls on sleepers (the second answers its origin
// from the cache).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support.hpp"

#include "modules/processes/details.hpp"
#include "modules/processes/memory.hpp"
#include "modules/processes/table.hpp"

extern char** environ;

namespace {

double ms_of(const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; }

double self_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return ms_of(u.ru_utime) + ms_of(u.ru_stime);
}

template <class F>
double cpu_of(F&& f) {
  double before = self_cpu_ms();
  f();
  return self_cpu_ms() - before;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One run of a program with its output on /dev/null; its own CPU time in ms.
double child_cpu_ms(std::vector<std::string> args) {
  pid_t pid = zorq_bench::spawn_quiet(std::move(args));
  if (pid < 0) return -1;
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  return ms_of(u.ru_utime) + ms_of(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::vector<pid_t> sleepers;
  for (int i = 0; i < n; ++i) {
    const char* args[] = {"sleep", "3600", nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(args), environ) == 0)
      sleepers.push_back(pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // each child has become sleep

  // The table's own clock moves a second per call, so no refresh is answered
  // from the previous one; the real pause between refreshes is 200 ms.
  int64_t fake_clock = 0;
  processes::TableOptions o;
  o.host.mono_ms = [&] { return fake_clock += 1000; };
  // The pause of a first snapshot splits it: the cold refresh before it,
  // one steady refresh and the rows after it.
  double at_pause = 0;
  o.sleep = [&](std::chrono::milliseconds) { at_pause = self_cpu_ms(); };
  processes::ProcessTable table(o);
  size_t rows = 0;
  double started = self_cpu_ms();
  double first = cpu_of([&] { rows = table.snapshot().size(); });
  double cold = at_pause - started;
  std::vector<double> steady;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    steady.push_back(cpu_of([&] { table.snapshot(); }));
  }
  processes::Tracks tracks;
  long page = ::sysconf(_SC_PAGESIZE);
  double sample = cpu_of([&] { processes::sample_pass(tracks, core::host(), uint64_t(page)); });

  std::vector<double> ps, top, oneshot;
  for (int i = 0; i < 10; ++i) {
    ps.push_back(child_cpu_ms({"ps", "-eo", "pid,ppid,user,pcpu,pmem,rss,stat,lstart,args"}));
    processes::TableOptions fresh = o;
    fresh.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    processes::ProcessTable once(fresh);
    oneshot.push_back(cpu_of([&] { once.snapshot(); }));
    top.push_back(child_cpu_ms({"top", "-bn1"}));
  }

  // The details query is polled: its origin lookup runs dpkg once per
  // executable, then answers from the cache.
  auto wall_ms = [](auto&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  double details_first = 0, details_again = 0;
  if (!sleepers.empty()) {
    details_first = wall_ms([&] { processes::details(core::host(), uint32_t(sleepers[0])); });
    details_again = wall_ms([&] { processes::details(core::host(), uint32_t(sleepers[1 % sleepers.size()])); });
  }

  for (pid_t p : sleepers) ::kill(p, SIGKILL);
  for (pid_t p : sleepers) ::waitpid(p, nullptr, 0);

  const double ps_ms = median(ps), top_ms = median(top), steady_ms = median(steady), once_ms = median(oneshot);
  std::printf("processes: %zu (sleepers %zu)\n", rows, sleepers.size());
  std::printf("cpu ms   cold pass %.1f (first snapshot whole %.1f)   steady %.1f   sample_memory %.1f   ps %.1f   "
              "top -bn1 %.1f\n",
              cold, first, steady_ms, sample, ps_ms, top_ms);
  std::printf("ratio to ps   cold %.2f   steady %.2f   sample %.2f   (top/ps %.2f)\n", cold / ps_ms,
              steady_ms / ps_ms, sample / ps_ms, top_ms / ps_ms);
  std::printf("one-shot snapshot %.1f   ratio to ps %.2f (goal 1.00)\n", once_ms, once_ms / ps_ms);
  std::printf("ratio to top  cold %.2f   steady %.2f   sample %.2f\n", cold / top_ms, steady_ms / top_ms,
              sample / top_ms);
  std::printf("processes.details wall ms   first %.1f   repeated %.1f\n", details_first, details_again);
  return 0;
}
