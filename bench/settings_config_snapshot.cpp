// settings::config_snapshot (into a temporary snapshot folder) beside a
// baseline that reads the same files (the 16 fixed paths and the entries
// directly in the 7 folders) and runs `apt-mark showmanual` and, when it is
// installed, `dconf dump /`, keeping their output in memory, in the same
// run. The goal: at most 1.2x. The same pair without the two programs (none
// installed for the snapshot, none run by the baseline) shows the cost of
// the file part apart from apt-mark, whose own time varies by tenths of a
// second from run to run.
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "core/exec.hpp"
#include "modules/settings/snapshots.hpp"

extern char** environ;

namespace {

std::filesystem::path g_dir;

const char* const kFiles[] = {
    "/etc/fstab", "/etc/hosts", "/etc/hostname", "/etc/default/grub", "/etc/environment", "/etc/sysctl.conf",
    "/etc/apt/sources.list", "/etc/apt/apt.conf.d/20auto-upgrades", "/etc/ssh/sshd_config",
    "/etc/systemd/logind.conf", "/etc/systemd/journald.conf", "/etc/systemd/resolved.conf", "/etc/ufw/ufw.conf",
    "/etc/timezone", "/etc/default/locale", "/etc/gdm3/custom.conf",
};
const char* const kFolders[] = {
    "/etc/apt/sources.list.d", "/etc/sysctl.d", "/etc/systemd/system", "/etc/modprobe.d",
    "/etc/default/grub.d", "/etc/ssh/sshd_config.d", "/etc/systemd/logind.conf.d",
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string output_of(const char* path, std::vector<const char*> argv) {
  int p[2];
  if (::pipe(p) != 0) return "";
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, path, &fa, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while (rc == 0 && (n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  ::close(p[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  return out;
}

std::vector<std::string> read_files() {
  std::vector<std::string> texts;
  for (const char* f : kFiles)
    if (std::filesystem::is_regular_file(f)) texts.push_back(slurp(f));
  for (const char* d : kFolders) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec))
      if (e.is_regular_file(ec)) texts.push_back(slurp(e.path().string()));
  }
  return texts;
}

void BM_BaselineFiles(benchmark::State& state) {
  for (auto _ : state) {
    auto texts = read_files();
    benchmark::DoNotOptimize(texts);
  }
}

void BM_Baseline(benchmark::State& state) {
  const bool dconf = std::filesystem::exists("/usr/bin/dconf");
  for (auto _ : state) {
    auto texts = read_files();
    texts.push_back(output_of("/usr/bin/apt-mark", {"apt-mark", "showmanual"}));
    if (dconf) texts.push_back(output_of("/usr/bin/dconf", {"dconf", "dump", "/"}));
    benchmark::DoNotOptimize(texts);
  }
}

void BM_ConfigSnapshot(benchmark::State& state) {
  settings::SnapshotPlace place;
  place.folder = g_dir;
  size_t files = 0;
  for (auto _ : state) {
    auto r = settings::config_snapshot_at(place);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    files = r->value["data"]["files"].get<size_t>();
  }
  state.counters["files"] = static_cast<double>(files);
}

void BM_ConfigSnapshotFiles(benchmark::State& state) {
  // An empty tool folder beside the snapshot folder, not in it.
  const std::filesystem::path none = g_dir.string() + "-no-tools";
  std::filesystem::create_directories(none);
  core::exec::ScopedToolFolders scope({none.string()});
  BM_ConfigSnapshot(state);
  std::error_code ec;
  std::filesystem::remove(none, ec);
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zorq-bench-snap-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  // apt-mark takes seconds: a few rounds each, alternating.
  for (int round = 0; round < 2; ++round)
    for (auto [name, fn] : {std::pair{"BM_Baseline", &BM_Baseline}, {"BM_ConfigSnapshot", &BM_ConfigSnapshot}})
      benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  for (auto [name, fn] :
       {std::pair{"BM_BaselineFiles", &BM_BaselineFiles}, {"BM_ConfigSnapshotFiles", &BM_ConfigSnapshotFiles}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nconfig_snapshot / baseline: %.2fx\n", reporter.ratio("BM_ConfigSnapshot", "BM_Baseline"));
  std::printf("files only: %.2fx\n", reporter.ratio("BM_ConfigSnapshotFiles", "BM_BaselineFiles"));
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
