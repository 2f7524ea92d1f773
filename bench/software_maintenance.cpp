// The package maintenance queries beside the tools they run, in the same run:
//   "software.orphans": apt-get -s -q autoremove, dpkg-query -W (status),
//     dpkg --audit, apt-get check, apt list --installed; each alone and all
//     five one after another. Goal: within 1.2x of the slowest tool alone.
//     The query is timed cold (a fresh program with an empty data folder, so
//     the autoremove simulation runs) and warm (its simulation cached, as in
//     the running application).
//   "software.details" for bash: apt-cache show, policy and rdepends,
//     dpkg-query -L, apt-mark showauto; each alone and in sequence. Same goal.
//     Where the system keeps no package cache the query's apt runs share one
//     of their own (built by the query's first run here): the tools are then
//     timed twice, as they are (each builds a cache) and with that same cache.
//     Then, per package (DETAILS_PACKAGES, default "bash adduser libc6"),
//     the query as a program run and those same tools alternately, round by
//     round (DETAILS_ROUNDS, default 5; DETAILS_PROGRAM another build's
//     program, run in the same rounds): the query with its package cache and
//     kept reverse-dependency listing cleared first as after APT's state
//     changed, with only the listing cleared, and with both kept; medians of
//     wall time and of CPU time (the program's and its tools'), which on a
//     loaded machine says more than the wall time of tools run side by side.
//   "software.licenses" beside grep -h '^License:' /usr/share/doc/*/copyright
//     (goal: within 2x).
// The data, config and home folders point at a temporary folder.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "core/util/text.hpp"
#include "features/package_details/details.hpp"
#include "modules/software/apt_sim.hpp"
#include "modules/software/licenses.hpp"
#include "modules/software/repair.hpp"

namespace {
namespace fs = std::filesystem;

using Tool = std::vector<std::string>;

const std::vector<Tool> kOrphanTools = {
    {"apt-get", "-s", "-q", "autoremove"},
    {"dpkg-query", "-W", "-f=${db:Status-Abbrev} ${Package}\n"},
    {"dpkg", "--audit"},
    {"apt-get", "check", "-q", "-o", "Debug::NoLocking=1"},
    {"apt", "list", "--installed"},
};
const std::vector<Tool> kDetailTools = {
    {"apt-cache", "show", "--no-all-versions", "--", "bash"},
    {"apt-cache", "policy", "--", "bash"},
    {"apt-cache", "rdepends", "--installed", "--no-recommends", "--no-suggests", "--", "bash"},
    {"dpkg-query", "-L", "bash"},
    {"apt-mark", "showauto", "bash"},
};
const char* const kDetailLabels[] = {"apt-cache show", "apt-cache policy", "apt-cache rdepends", "dpkg-query -L",
                                     "apt-mark showauto"};

fs::path g_data;     // the temporary data folder
fs::path g_program;  // build/zerlap-orvan

void run_tools(benchmark::State& state, const std::vector<Tool>& tools) {
  for (auto _ : state)
    for (const auto& t : tools)
      if (zorq_bench::run_quiet(t) < 0) state.SkipWithError(("cannot run " + t[0]).c_str());
}

void register_tools(const char* group, const std::vector<Tool>& tools, int iterations) {
  for (size_t i = 0; i < tools.size(); ++i) {
    std::string name = std::string("BM_") + group + "Tool" + std::to_string(i + 1);
    benchmark::RegisterBenchmark(name.c_str(), [t = tools[i]](benchmark::State& s) { run_tools(s, {t}); })
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
  }
  benchmark::RegisterBenchmark((std::string("BM_") + group + "ToolsInSequence").c_str(),
                               [&tools](benchmark::State& s) { run_tools(s, tools); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
}

void BM_SoftwareOrphansCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(g_data / "cache", ec);
    state.ResumeTiming();
    if (zorq_bench::run_quiet({g_program.string(), "--query", "software.orphans"}) != 0)
      state.SkipWithError("the query failed");
  }
}

void BM_SoftwareOrphansWarm(benchmark::State& state) {
  software::orphans(core::host());  // fills the simulation cache
  for (auto _ : state) benchmark::DoNotOptimize(software::orphans(core::host()));
}

void BM_SoftwareDetails(benchmark::State& state) {
  for (auto _ : state) {
    auto r = package_details::details(core::host(), "bash", "apt");
    if (!r.value["data"].is_object()) state.SkipWithError("no details of bash");
    benchmark::DoNotOptimize(r);
  }
}

// A fresh program without the package cache of its own, which it builds.
void BM_SoftwareDetailsCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(g_data / "cache", ec);
    state.ResumeTiming();
    if (zorq_bench::run_quiet({g_program.string(), "--query", "software.details", R"({"name":"bash","source":"apt"})"}) != 0)
      state.SkipWithError("the query failed");
  }
}

void BM_GrepLicense(benchmark::State& state) {
  for (auto _ : state)
    if (zorq_bench::run_quiet({"sh", "-c", "grep -h '^License:' /usr/share/doc/*/copyright"}) < 0)
      state.SkipWithError("cannot run grep");
}

void BM_SoftwareLicenses(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    auto r = software::licenses(core::host());
    n = r.value["data"]["packages"].size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["packages"] = static_cast<double>(n);
}

// CPU time so far of this process and of the children it waited for, in ms.
double cpu_ms() {
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The tools of "software.details" for one package, with the query's package
// cache options when it has its own.
std::vector<Tool> detail_tools(const std::string& package, const std::vector<std::string>& options) {
  std::vector<Tool> out;
  for (Tool t : kDetailTools) {
    t.back() = package;
    if (t[0] != "dpkg-query") t.insert(t.begin() + 1, options.begin(), options.end());
    out.push_back(std::move(t));
  }
  return out;
}

// Per package, round by round, for each program in turn: the query as a
// program run (start included) with its package cache and kept
// reverse-dependency listing cleared first (the first ask after APT's state
// changed), with only the listing cleared, and with both kept; then each
// tool alone as the system runs it and with the query's package cache
// (`options`, when it has its own). The first state is set beside the
// former, the others beside the latter. Prints the medians.
void details_rounds(const std::vector<std::string>& programs, const std::vector<std::string>& packages,
                    const std::vector<std::string>& options, int rounds) {
  struct Series {
    std::vector<double> wall, cpu;
  };
  auto measure = [](Series& s, const Tool& run) {
    const double c0 = cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    zorq_bench::run_quiet(run);
    s.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    s.cpu.push_back(cpu_ms() - c0);
  };
  // What each state clears before its run, and whether its tools have the
  // query's package cache.
  struct State {
    const char* label;
    std::vector<fs::path> cleared;
    bool cached_tools;
  };
  const State states[] = {
      {"package cache and listing made first",
       {g_data / "cache" / "apt", g_data / "cache" / "apt-rdepends.txt"},
       false},
      {"listing made first", {g_data / "cache" / "apt-rdepends.txt"}, true},
      {"both kept", {}, true},
  };
  struct Alone {
    const char* label;
    std::vector<Tool> tools;
    std::vector<Series> runs;
    size_t by_wall = 0, by_cpu = 0;
  };
  std::printf("\nsoftware.details and its tools alternately, %d rounds per package (medians):\n", rounds);
  for (const auto& package : packages) {
    Alone alone[] = {{"as they are", detail_tools(package, {}), {}},
                     {"with its cache", detail_tools(package, options), {}}};
    for (auto& a : alone) a.runs.resize(a.tools.size());
    const std::string args = R"({"name":")" + package + R"(","source":"apt"})";
    std::vector<std::vector<Series>> query(programs.size(), std::vector<Series>(std::size(states)));
    for (int r = 0; r < rounds; ++r) {
      for (size_t p = 0; p < programs.size(); ++p)
        for (size_t k = 0; k < std::size(states); ++k) {
          std::error_code ec;
          for (const auto& c : states[k].cleared) fs::remove_all(c, ec);
          measure(query[p][k], {programs[p], "--query", "software.details", args});
        }
      for (auto& a : alone)
        for (size_t i = 0; i < a.tools.size(); ++i) measure(a.runs[i], a.tools[i]);
    }
    std::printf(" %s\n", package.c_str());
    for (auto& a : alone)
      for (size_t i = 0; i < a.tools.size(); ++i) {
        if (median(a.runs[i].wall) > median(a.runs[a.by_wall].wall)) a.by_wall = i;
        if (median(a.runs[i].cpu) > median(a.runs[a.by_cpu].cpu)) a.by_cpu = i;
        std::printf("  %s %s: wall %.0f ms, CPU %.0f ms\n", kDetailLabels[i], a.label, median(a.runs[i].wall),
                    median(a.runs[i].cpu));
      }
    for (size_t p = 0; p < programs.size(); ++p)
      for (size_t k = 0; k < std::size(states); ++k) {
        const Series& s = query[p][k];
        const Alone& a = alone[states[k].cached_tools ? 1 : 0];
        std::printf("  %s, %s: wall %.0f ms, CPU %.0f ms\n", programs[p].c_str(), states[k].label, median(s.wall),
                    median(s.cpu));
        std::printf(
            "software.details %s (%s, %s) / slowest tool alone %s, paired: wall %.2fx, CPU %.2fx (goal <= 1.2)\n",
            package.c_str(), p ? "other program" : "this program", states[k].label, a.label,
            median(s.wall) / median(a.runs[a.by_wall].wall), median(s.cpu) / median(a.runs[a.by_cpu].cpu));
      }
  }
}

std::string slowest(const zorq_bench::Timings& t, const char* group, size_t count) {
  std::string best;
  for (size_t i = 1; i <= count; ++i) {
    std::string name = std::string("BM_") + group + "Tool" + std::to_string(i);
    if (best.empty() || t.ms(name) > t.ms(best)) best = name;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zorq-bench-maint-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path tmp = tmpl;
  g_data = tmp / "data";
  fs::create_directories(g_data);
  fs::create_directories(tmp / "config");
  ::setenv("HOME", tmp.c_str(), 1);
  ::setenv("ZORQ_DATA_DIR", g_data.c_str(), 1);
  ::setenv("ZORQ_CONFIG_DIR", (tmp / "config").c_str(), 1);
  g_program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "zerlap-orvan";

  const int heavy = 3;
  register_tools("Orphans", kOrphanTools, heavy);
  benchmark::RegisterBenchmark("BM_SoftwareOrphansCold", BM_SoftwareOrphansCold)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(heavy);
  benchmark::RegisterBenchmark("BM_SoftwareOrphansWarm", BM_SoftwareOrphansWarm)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(heavy);
  register_tools("Details", kDetailTools, heavy);
  benchmark::RegisterBenchmark("BM_SoftwareDetailsCold", BM_SoftwareDetailsCold)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(heavy);
  benchmark::RegisterBenchmark("BM_SoftwareDetails", BM_SoftwareDetails)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(heavy);
  // The query's cache, as its apt runs use it (built now when it is one of its own).
  std::vector<Tool> warm_tools;
  if (const auto options = actions::plan::apt_cache_options(core::host()); !options.empty())
    for (const auto& t : kDetailTools) {
      Tool w = {t[0]};
      if (t[0] != "dpkg-query") w.insert(w.end(), options.begin(), options.end());
      w.insert(w.end(), t.begin() + 1, t.end());
      warm_tools.push_back(std::move(w));
    }
  if (!warm_tools.empty()) register_tools("DetailsWarm", warm_tools, heavy);
  benchmark::RegisterBenchmark("BM_GrepLicense", BM_GrepLicense)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
  benchmark::RegisterBenchmark("BM_SoftwareLicenses", BM_SoftwareLicenses)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const std::string orphans_slowest = slowest(reporter, "Orphans", kOrphanTools.size());
  const std::string details_slowest = slowest(reporter, "Details", kDetailTools.size());
  std::printf("\nsoftware.orphans cold / slowest tool alone (%s): %.2fx; / tools in sequence: %.2fx\n",
              orphans_slowest.c_str() + 3, reporter.ratio("BM_SoftwareOrphansCold", orphans_slowest),
              reporter.ratio("BM_SoftwareOrphansCold", "BM_OrphansToolsInSequence"));
  std::printf("software.orphans warm / slowest tool alone: %.2fx\n",
              reporter.ratio("BM_SoftwareOrphansWarm", orphans_slowest));
  std::printf("software.details bash / slowest tool alone (%s): %.2fx; / tools in sequence: %.2fx\n",
              details_slowest.c_str() + 3, reporter.ratio("BM_SoftwareDetails", details_slowest),
              reporter.ratio("BM_SoftwareDetails", "BM_DetailsToolsInSequence"));
  std::printf("software.details bash, a fresh program without its package cache / slowest tool alone: %.2fx\n",
              reporter.ratio("BM_SoftwareDetailsCold", details_slowest));
  if (!warm_tools.empty()) {
    const std::string warm_slowest = slowest(reporter, "DetailsWarm", warm_tools.size());
    std::printf("software.details bash / slowest tool alone with the same package cache (%s): %.2fx\n",
                warm_slowest.c_str() + 3, reporter.ratio("BM_SoftwareDetails", warm_slowest));
  }
  std::printf("software.licenses / grep: %.2fx\n", reporter.ratio("BM_SoftwareLicenses", "BM_GrepLicense"));
  const char* rounds = std::getenv("DETAILS_ROUNDS");
  if (const int n = rounds ? std::atoi(rounds) : 5; n > 0) {
    // DETAILS_PROGRAM: another build's program in the same rounds (with the
    // same package cache file: the data folder is this one).
    std::vector<std::string> programs = {g_program.string()};
    if (const char* other = std::getenv("DETAILS_PROGRAM")) programs.emplace_back(other);
    // DETAILS_PACKAGES: the packages asked, separated by spaces.
    std::vector<std::string> packages;
    const char* listed = std::getenv("DETAILS_PACKAGES");
    for (auto word : core::util::split_words(listed ? listed : "bash adduser libc6")) packages.emplace_back(word);
    details_rounds(programs, packages, actions::plan::apt_cache_options(core::host()), n);
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
