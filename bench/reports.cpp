// "reports.generate" of the software and security kinds beside the module
// operations they call, run alone in the same order: the frame (title, host,
// sections, envelope) must add next to nothing. HOME and the data folders
// point at an empty temporary folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "features/reports/report.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/listening.hpp"
#include "modules/security/permissions.hpp"
#include "modules/security/persistence.hpp"
#include "features/posture/score.hpp"
#include "modules/security/ssh.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/manifest.hpp"
#include "modules/software/snapd_queries.hpp"

namespace {

void BM_GenerateSoftware(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reports::generate(core::host(), "software", nlohmann::json::object()));
}
void BM_SoftwareModules(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(software::apt_installed(core::host()));
    benchmark::DoNotOptimize(software::snaps(core::host()));
    benchmark::DoNotOptimize(software::flatpaks(core::host()));
    benchmark::DoNotOptimize(software::manifest(core::host()));
  }
}
void BM_GenerateSecurity(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reports::generate(core::host(), "security", nlohmann::json::object()));
}
void BM_SecurityModules(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(posture::score(core::host()));
    benchmark::DoNotOptimize(security::firewall(core::host()));
    benchmark::DoNotOptimize(security::listening(core::host()));
    benchmark::DoNotOptimize(security::ssh(core::host()));
    benchmark::DoNotOptimize(security::persistence(core::host()));
    benchmark::DoNotOptimize(security::permission_audit(core::host()));
  }
}
// Alternating pairs, so a change in the machine's load hits both alike.
BENCHMARK(BM_SoftwareModules)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GenerateSoftware)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_SecurityModules)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GenerateSecurity)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string base = (fs::temp_directory_path() / "zorq-bench-reports-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  ::setenv("HOME", base.c_str(), 1);
  ::setenv("ZORQ_DATA_DIR", (base + "/data").c_str(), 1);
  ::setenv("ZORQ_CONFIG_DIR", (base + "/config").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nreports.generate software / its modules alone: %.2fx\n",
              reporter.ratio("BM_GenerateSoftware", "BM_SoftwareModules"));
  std::printf("reports.generate security / its modules alone: %.2fx\n",
              reporter.ratio("BM_GenerateSecurity", "BM_SecurityModules"));
  std::error_code ec;
  fs::remove_all(base, ec);
  benchmark::Shutdown();
  return 0;
}
