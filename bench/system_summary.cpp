// "system.summary" computed cold (its slot emptied, the neighbours' own
// caches warm) beside bare runs of the programs it starts, alternating run by
// run; then the cached reply. Prints medians and the ratio (goal: cold within
// 1.3x of the programs' sum; cached under 1 ms).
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
#include "features/summary/summary.hpp"
#include "modules/updates/counts.hpp"
#include "support.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void run_bare(std::vector<std::string> args) { zorq_bench::run_quiet(std::move(args)); }

double bare_ms(bool flatpak) {
  auto t0 = Clock::now();
  run_bare({"systemctl", "list-units", "--type=service", "--all", "-o", "json", "--no-pager"});
  run_bare({"dpkg-query", "-W", "-f=${db:Status-Abbrev}\n"});
  if (flatpak) run_bare({"flatpak", "list", "--app", "--columns=application"});
  return ms_since(t0);
}

double cold_ms() {
  summary::summary_cache(core::host()).clear();
  auto t0 = Clock::now();
  auto reply = summary::summary(core::host());
  double ms = ms_since(t0);
  return reply.value.is_object() ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  bool flatpak = core::exec::command_exists("flatpak");
  updates::cached_counts(core::host());  // the neighbours' caches warm, as on a running dashboard
  cold_ms();
  std::vector<double> cold, bare;
  for (int i = 0; i < kRounds; ++i) {
    bare.push_back(bare_ms(flatpak));
    cold.push_back(cold_ms());
  }
  summary::summary(core::host());
  std::vector<double> cached;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = Clock::now();
    summary::summary(core::host());
    cached.push_back(ms_since(t0));
  }
  double c = median(cold), b = median(bare);
  std::printf("programs (systemctl, dpkg-query%s): median %.2f ms\n", flatpak ? ", flatpak" : "", b);
  std::printf("summary cold:                       median %.2f ms  (%.2fx)\n", c, c / b);
  std::printf("summary cached:                     median %.4f ms, max %.4f ms\n", median(cached),
              *std::max_element(cached.begin(), cached.end()));
  return 0;
}
