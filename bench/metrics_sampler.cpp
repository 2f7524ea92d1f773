// Cost of one metrics sample at the sampler's fastest pace (1 s), beside
// vmstat and top refreshing at the same pace in the same run: CPU time per
// sample (the sampling thread's CPU clock, which counts in nanoseconds where
// getrusage counts whole scheduler ticks) against CPU time per refresh of
// each tool (utime + stime from /proc/<pid>/stat), then the resident size as
// the live history fills to its 3,600 points and beyond. Each paced round
// also takes one sample through readers made afresh (every file opened, read
// and closed, every lookup made again, as a sampler that kept nothing would),
// so the two are compared under the same load.
// Usage: bench-metrics_sampler [samples, default 300]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host.hpp"
#include "modules/metrics/live.hpp"
#include "modules/metrics/state.hpp"
#include "support.hpp"

extern char** environ;

namespace {

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// utime + stime of a process in milliseconds; -1 once it is gone.
double process_cpu_ms(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> f3;
  while (rest >> field) f3.push_back(field);
  if (f3.size() < 13) return -1;
  double ticks = std::stod(f3[11]) + std::stod(f3[12]);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

pid_t spawn(std::vector<std::string> args) { return zorq_bench::spawn_quiet(std::move(args), nullptr, true); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 300;
  char tmpl[] = "/tmp/zorq-bench-metrics-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  setenv("HOME", root.c_str(), 1);
  setenv("ZORQ_CONFIG_DIR", (root + "/cfg").c_str(), 1);
  setenv("ZORQ_DATA_DIR", (root + "/data").c_str(), 1);

  const std::string count = std::to_string(n);
  pid_t vmstat = spawn({"vmstat", "1", count});
  pid_t top = spawn({"top", "-b", "-d", "1", "-n", count});
  double vmstat_ms = 0, top_ms = 0;

  metrics::sample(core::host());  // the sampler's first, discarded sample
  double total_ms = 0, max_ms = 0, fresh_ms = 0;
  std::vector<double> each, each_fresh;
  long rss_first = 0;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    next += std::chrono::seconds(1);
    std::this_thread::sleep_until(next);
    double before = thread_cpu_ms();
    metrics::sample(core::host());
    double spent = thread_cpu_ms() - before;
    total_ms += spent;
    max_ms = std::max(max_ms, spent);
    each.push_back(spent);
    {
      metrics::Monitor throwaway;  // its readers keep nothing from before
      before = thread_cpu_ms();
      throwaway.sample(core::host(), nullptr);
      spent = thread_cpu_ms() - before;
    }
    fresh_ms += spent;
    each_fresh.push_back(spent);
    if (i == 0) rss_first = rss_kb();
    // The tools' last reading before they end.
    if (double v = process_cpu_ms(vmstat); v >= 0) vmstat_ms = v;
    if (double t = process_cpu_ms(top); t >= 0) top_ms = t;
  }
  for (pid_t p : {vmstat, top})
    if (p > 0) waitpid(p, nullptr, 0);
  long rss_paced = rss_kb();

  std::printf("samples at 1 s: %d\n", n);
  std::sort(each.begin(), each.end());
  std::sort(each_fresh.begin(), each_fresh.end());
  auto median = [](const std::vector<double>& v) { return v.empty() ? 0.0 : v[v.size() / 2]; };
  std::printf("metrics::sample  %.3f ms CPU per sample (median %.3f, max %.3f)\n", total_ms / n, median(each), max_ms);
  std::printf("fresh readers    %.3f ms CPU per sample (median %.3f): kept/fresh median %.2f\n", fresh_ms / n,
              median(each_fresh), median(each) / std::max(median(each_fresh), 1e-9));
  std::printf("vmstat 1 %d      %.3f ms CPU per refresh\n", n, vmstat_ms / n);
  std::printf("top -b -d 1      %.3f ms CPU per refresh\n", top_ms / n);
  std::printf("ratio            sample/vmstat %.2f, sample/top %.2f\n", total_ms / std::max(vmstat_ms, 1e-9),
              total_ms / std::max(top_ms, 1e-9));

  // The live history holds 3,600 points; past that, memory stays flat.
  const int fill = 3600 - n - 1;
  for (int i = 0; i < fill; ++i) metrics::sample(core::host());
  long rss_full = rss_kb();
  for (int i = 0; i < 3600; ++i) metrics::sample(core::host());
  long rss_twice = rss_kb();
  std::printf("RSS kB: after 1 sample %ld, after %d %ld, at 3600 (full) %ld, after 7200 %ld\n", rss_first, n + 1,
              rss_paced, rss_full, rss_twice);
  std::string cmd = "rm -rf '" + root + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
