// Previewing apt_install hello cold (apt-get runs), from the memory cache and
// from the cache file after a restart, beside a bare "apt-get -s -q install
// hello"; and the storage.usage query beside "df -B1". Ratios to the peer
// tool in the same run. The cache file lives in a private data folder.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "support.hpp"
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "modules/software/apt_sim.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"
#include "modules/storage/usage.hpp"

namespace ap = actions::plan;
namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::atomic<int> g_runs{0};

ap::SimOutput counted_run(const std::vector<std::string>& args, bool& ok) {
  ++g_runs;
  auto r = ap::run_apt_simulation(core::host(), args);
  ok = r.has_value();
  return r.value_or(ap::SimOutput{});
}

ap::SimCache make_cache(const fs::path& file) {
  return ap::SimCache([file] { return file; }, ap::apt_fingerprint,
                      [](const core::Host&, const std::vector<std::string>& args) -> std::optional<ap::SimOutput> {
                        bool ok = false;
                        auto out = counted_run(args, ok);
                        if (!ok) return std::nullopt;
                        return out;
                      });
}

const actions::Action& install_hello() {
  static const actions::Action a = *actions::Action::from_text(R"({"kind":"apt_install","packages":["hello"]})");
  return a;
}

void preview_with(benchmark::State& state, ap::SimCache& cache) {
  ap::Machine m;
  m.preview = [&cache](const std::vector<std::string>& args) {
    return ap::preview_of(cache.simulate(core::host(), args));
  };
  auto p = ap::plan(install_hello(), m);
  if (!p) state.SkipWithError(p.error().message.c_str());
  benchmark::DoNotOptimize(p);
}

void BM_Peer_apt_get_s(benchmark::State& state) {
  for (auto _ : state) {
    auto r = core::exec::run("apt-get", {"-s", "-q", "install", "hello"}, std::chrono::seconds(120));
    if (!r) state.SkipWithError("apt-get did not run");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Peer_apt_get_s)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Preview_cold(benchmark::State& state) {
  const fs::path file = g_dir / "cold.json";
  g_runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(file);
    auto cache = make_cache(file);
    state.ResumeTiming();
    preview_with(state, cache);
  }
  state.counters["apt_runs_per_preview"] = double(g_runs) / double(state.iterations());
}
BENCHMARK(BM_Preview_cold)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Preview_memory(benchmark::State& state) {
  auto cache = make_cache(g_dir / "memory.json");
  preview_with(state, cache);  // fills the cache
  g_runs = 0;
  for (auto _ : state) preview_with(state, cache);
  state.counters["apt_runs_per_preview"] = double(g_runs) / double(state.iterations());
}
BENCHMARK(BM_Preview_memory)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Preview_file_after_restart(benchmark::State& state) {
  const fs::path file = g_dir / "file.json";
  {
    auto first = make_cache(file);
    preview_with(state, first);
  }
  g_runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = make_cache(file);  // a new process: empty memory, the file on disk
    state.ResumeTiming();
    preview_with(state, cache);
  }
  state.counters["apt_runs_per_preview"] = double(g_runs) / double(state.iterations());
}
BENCHMARK(BM_Preview_file_after_restart)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Peer_df(benchmark::State& state) {
  for (auto _ : state) {
    auto r = core::exec::run("df", {"-B1"}, std::chrono::seconds(30));
    if (!r) state.SkipWithError("df did not run");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Peer_df)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StorageUsage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(storage::usage(core::host()));
}
BENCHMARK(BM_StorageUsage)->UseRealTime()->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zorq-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  setenv("ZORQ_DATA_DIR", (g_dir / "data").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto show = [&](const char* name, const char* peer) {
    if (double r = reporter.ratio(name, peer); r > 0)
      std::printf("%-32s %12.1f us  %8.4f%% of %s\n", name, reporter.ms(name) * 1e3, 100.0 * r, peer);
  };
  std::printf("\n");
  show("BM_Preview_cold", "BM_Peer_apt_get_s");
  show("BM_Preview_memory", "BM_Peer_apt_get_s");
  show("BM_Preview_file_after_restart", "BM_Peer_apt_get_s");
  show("BM_StorageUsage", "BM_Peer_df");
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
