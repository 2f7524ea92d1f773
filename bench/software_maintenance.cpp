// The package maintenance queries beside the tools they run, in the same run:
//   "software.orphans": apt-get -s -q autoremove, dpkg-query -W (status),
//     dpkg --audit, apt-get check, apt list --installed; each alone and all
//     five one after another. Goal: within 1.2x of the slowest tool alone.
//     The query is timed cold (a fresh program with an empty data folder, so
//     the autoremove simulation runs) and warm (its simulation cached, as in
//     the running application).
//   "software.details" for bash: apt-cache show, policy and rdepends,
//     dpkg-query -L, apt-mark showauto; each alone and in sequence. Same goal.
//   "software.licenses" beside grep -h '^License:' /usr/share/doc/*/copyright
//     (goal: within 2x).
// The data, config and home folders point at a temporary folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "features/package_details/details.hpp"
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
  software::orphans();  // fills the simulation cache
  for (auto _ : state) benchmark::DoNotOptimize(software::orphans());
}

void BM_SoftwareDetails(benchmark::State& state) {
  for (auto _ : state) {
    auto r = package_details::details("bash", "apt");
    if (!r.value["data"].is_object()) state.SkipWithError("no details of bash");
    benchmark::DoNotOptimize(r);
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
    auto r = software::licenses();
    n = r.value["data"]["packages"].size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["packages"] = static_cast<double>(n);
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
  benchmark::RegisterBenchmark("BM_SoftwareDetails", BM_SoftwareDetails)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(heavy);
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
  std::printf("software.licenses / grep: %.2fx\n", reporter.ratio("BM_SoftwareLicenses", "BM_GrepLicense"));
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
