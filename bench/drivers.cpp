// "drivers.backup" beside the bare dpkg-query listing it runs, and
// "drivers.compat" beside bare runs of the programs it starts here, in the
// same run. The goal for the manifest: within 1.1x.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "core/exec.hpp"
#include "modules/drivers/drivers.hpp"

// posix_spawn takes the environment as an argument; passing this one gives the bare programs the
// same variables as this process.
extern char** environ;

namespace {

// Starts one program with its output discarded and waits for it. Returns false only when the start
// fails or the program does not exit normally; a non-zero exit code still counts as a run, since
// some of these tools may have nothing to report.
bool run_bare(const std::vector<std::string>& args) {
  auto path = core::exec::find_program(args[0]);
  if (!path) return true;  // not installed here: the query skips it too
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must outlive the spawn; the cast only
  // satisfies the argv type.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both outputs go to /dev/null inside the child, so the bare side carries no cost for reading or
  // parsing text.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, path->c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status);
}

// No shell is involved, so the ${...} fields reach dpkg-query as written, while \t and \n are
// already a real tab and line end.
const std::vector<std::string> kListing = {"dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\n"};

void BM_DpkgQueryBare(benchmark::State& state) {
  for (auto _ : state)
    if (!run_bare(kListing)) state.SkipWithError("dpkg-query failed");
}

void BM_DriversBackup(benchmark::State& state) {
  for (auto _ : state) {
    auto r = drivers::backup(core::host());
    benchmark::DoNotOptimize(r);
  }
}

// What "drivers.compat" starts, in its order (lspci twice: for the PCI rows
// and in the graphics query); those not installed here are skipped.
const std::vector<std::vector<std::string>> kCompatPrograms = {
    {"lspci", "-vmm", "-k", "-nn"},
    {"lpstat", "-v"},
    {"dpkg-query", "-W", "-f=${db:Status-Abbrev} ${Package} ${Version}\n", "nvidia-driver-*"},
    {"dpkg-query", "-W", "-f=${Version}", "libgl1-mesa-dri"},
    {"lspci", "-vmm", "-k", "-nn"},
    {"glxinfo", "-B"},
    {"dkms", "status"},
    {"mokutil", "--sb-state"},
    {"journalctl", "-k", "-b", "-q", "--no-pager", "-o", "json", "-p", "3", "-n", "300"},
    {"journalctl", "-k", "-b", "-q", "--no-pager", "-o", "json", "-g",
     "firmware: failed|Direct firmware load|failed to load|probe .* failed|timed out|not supported"},
    {"dpkg-query", "-W", "-f=${db:Status-Abbrev} ${Package}\n"},
};

// Runs the list strictly one after another, so its time is the sum of the programs, with missing
// ones costing only the lookup.
void BM_CompatProgramsBare(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& p : kCompatPrograms)
      if (!run_bare(p)) state.SkipWithError("a program failed to start");
}

void BM_DriversCompat(benchmark::State& state) {
  for (auto _ : state) {
    auto r = drivers::compatibility(core::host());
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/zorq-bench-drivers-XXXXXX";
  // Points the data folder at the scratch folder before any benchmark runs. If the folder cannot
  // be made, the variable keeps the value it had.
  if (mkdtemp(dir)) setenv("ZORQ_DATA_DIR", dir, 1);
  for (auto [name, fn] : {std::pair{"BM_DpkgQueryBare", &BM_DpkgQueryBare}, {"BM_DriversBackup", &BM_DriversBackup},
                          {"BM_CompatProgramsBare", &BM_CompatProgramsBare}, {"BM_DriversCompat", &BM_DriversCompat}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Each handler is divided by its own bare counterpart; the 1.1x goal concerns this first ratio
  // only.
  std::printf("\ndrivers.backup / dpkg-query listing: %.2fx\n", reporter.ratio("BM_DriversBackup", "BM_DpkgQueryBare"));
  std::printf("drivers.compat / its programs run bare: %.2fx\n",
              reporter.ratio("BM_DriversCompat", "BM_CompatProgramsBare"));
  benchmark::Shutdown();
  return 0;
}
