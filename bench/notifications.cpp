// The per-sample alert check beside its floor, a bare read and parse of
// alert-rules.json (every sample reads the rules afresh), in the same run.
// The check runs as the recorder on an ordinary sample that raises nothing,
// with one active interface to find in a private /sys.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "app/recorder.hpp"
#include "core/json.hpp"
#include "core/util/descriptors.hpp"
#include "features/alerts/checks.hpp"
#include "features/alerts/rules.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"

namespace fs = std::filesystem;

namespace {

struct Setup {
  fs::path root;
  nlohmann::json sample;
  alerts::Checks checks;
  Setup() {
    char tmpl[] = "/tmp/zorq-bench-alerts-XXXXXX";
    root = ::mkdtemp(tmpl);
    setenv("HOME", root.c_str(), 1);
    setenv("ZORQ_CONFIG_DIR", (root / "cfg").c_str(), 1);
    setenv("ZORQ_DATA_DIR", (root / "data").c_str(), 1);
    nlohmann::json rules = alerts::rules();
    rules.erase("webhook_set");
    if (!alerts::save_rules(nlohmann::json{{"rules", rules}})) std::abort();
    fs::create_directories(root / "sys/class/net/eth0");
    std::ofstream(root / "sys/class/net/eth0/operstate") << "up\n";
    if (!app::try_become_recorder()) std::abort();
    sample = {{"cpu", 23.5},
              {"mem_used", 6'200'000'000},
              {"mem_total", 16'000'000'000},
              {"psi_mem", 0.4},
              {"cpu_temp", 52.0},
              {"battery", {{"percent", 81}, {"status", "Charging"}}},
              {"ifaces", {{{"name", "lo"}, {"rx_total", 1000}}, {{"name", "eth0"}, {"rx_total", 987654321}}}}};
  }
  ~Setup() {
    notifications::wait_for_deliveries();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_CheckSample(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) alerts::check_sample(s.checks, s.sample, core::Host{.root = s.root});
  // Every 150th sample starts a pass of the periodic checks on its own
  // thread: the sampler does not wait for it, nor does the timing.
  notifications::wait_for_deliveries();
}
BENCHMARK(BM_CheckSample)->Unit(benchmark::kMicrosecond);

// The same without the interface list: no operstate file to read, so the
// check's own cost beside the floor shows.
void BM_CheckSampleWithoutInterfaces(benchmark::State& state) {
  auto& s = setup();
  auto sample = s.sample;
  sample.erase("ifaces");
  for (auto _ : state) alerts::check_sample(s.checks, sample, core::Host{.root = s.root});
  notifications::wait_for_deliveries();
}
BENCHMARK(BM_CheckSampleWithoutInterfaces)->Unit(benchmark::kMicrosecond);

// One operstate read, as the interface rule makes per sample.
void BM_ReadOperstate(benchmark::State& state) {
  auto path = setup().root / "sys/class/net/eth0/operstate";
  for (auto _ : state) benchmark::DoNotOptimize(core::util::read_trimmed(path));
}
BENCHMARK(BM_ReadOperstate)->Unit(benchmark::kMicrosecond);

// Floor: the rules file read and parsed as plain JSON.
void BM_ReadAndParseRules(benchmark::State& state) {
  auto path = notifications::rules_path();
  setup();
  for (auto _ : state) {
    auto text = core::util::read_file(path);
    benchmark::DoNotOptimize(core::json_io::parse(*text));
  }
}
BENCHMARK(BM_ReadAndParseRules)->Unit(benchmark::kMicrosecond);

// For reference: the rules read into their record (what the check uses).
void BM_LoadRules(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(notifications::load_rules());
}
BENCHMARK(BM_LoadRules)->Unit(benchmark::kMicrosecond);

// For reference: the sample's rules alone, rules already read.
void BM_ExamineSample(benchmark::State& state) {
  auto& s = setup();
  auto rules = notifications::load_rules();
  alerts::CheckState st;
  for (auto _ : state)
    benchmark::DoNotOptimize(alerts::examine_sample(st, s.sample, rules, 0, core::Host{.root = s.root}));
}
BENCHMARK(BM_ExamineSample)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // CPU of the calling thread: the periodic pass every 150th sample starts
  // runs on threads (and tools) of its own, which the wall clock would count.
  auto cpu = [&](const char* name) {
    auto it = reporter.per_call.find(name);
    return it == reporter.per_call.end() ? 0.0 : it->second.cpu_ms;
  };
  if (cpu("BM_CheckSample") > 0 && cpu("BM_ReadAndParseRules") > 0)
    std::printf("\ncheck_sample / rules read and parsed (CPU): %.2fx (goal <= 1.5)\n",
                cpu("BM_CheckSample") / cpu("BM_ReadAndParseRules"));
  benchmark::Shutdown();
  return 0;
}
