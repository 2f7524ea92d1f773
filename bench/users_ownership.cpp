// The ownership walk of "users.ownership" beside find reading the same
// facts (one folder read and one stat per entry), in the same run:
//   find DIR -xdev -printf '%U %s %y\n' >/dev/null
// on a generated tree of 300,000 entries and on /usr; and a generated tree of
// 600,000 entries, which the walk leaves at its 500,000-entry bound.
// The trees go under $TMPDIR (or /tmp) and are removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "support.hpp"

#include "features/occupancy/ownership.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;

fs::path g_base;
std::string g_small, g_large;

// Folders of 100 empty files, 100 folders per group: 10,100 entries a group
// plus the group folder itself.
uint64_t make_tree(const fs::path& top, int groups) {
  fs::create_directories(top);
  uint64_t entries = 1;
  int t = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int g = 0; g < groups; ++g) {
    std::string gname = "g" + std::to_string(g);
    ::mkdirat(t, gname.c_str(), 0755);
    int gd = ::openat(t, gname.c_str(), O_RDONLY | O_DIRECTORY);
    ++entries;
    for (int s = 0; s < 100; ++s) {
      std::string sname = "s" + std::to_string(s);
      ::mkdirat(gd, sname.c_str(), 0755);
      int sd = ::openat(gd, sname.c_str(), O_RDONLY | O_DIRECTORY);
      ++entries;
      for (int f = 0; f < 100; ++f) {
        ::close(::openat(sd, ("f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644));
        ++entries;
      }
      ::close(sd);
    }
    ::close(gd);
  }
  ::close(t);
  return entries;
}

bool run_find(const std::string& dir) {
  const char* argv[] = {"find", dir.c_str(), "-xdev", "-printf", "%U %s %y\n", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, "/usr/bin/find", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status);
}

void find_on(benchmark::State& state, const std::string& dir) {
  for (auto _ : state)
    if (!run_find(dir)) state.SkipWithError("find failed");
}

void walk_on(benchmark::State& state, const std::string& dir) {
  uint64_t taken = 0;
  for (auto _ : state) {
    auto w = occupancy::walk_owners(dir, 0u);
    taken = w.taken;
    benchmark::DoNotOptimize(w);
  }
  state.counters["entries"] = static_cast<double>(taken);
}

void BM_Find_300k(benchmark::State& s) { find_on(s, g_small); }
void BM_Walk_300k(benchmark::State& s) { walk_on(s, g_small); }
void BM_Find_usr(benchmark::State& s) { find_on(s, "/usr"); }
void BM_Walk_usr(benchmark::State& s) { walk_on(s, "/usr"); }
void BM_Find_600k(benchmark::State& s) { find_on(s, g_large); }
void BM_Walk_600k_bounded(benchmark::State& s) { walk_on(s, g_large); }


}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  g_base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zorq-bench-owners-" + std::to_string(::getpid()));
  uint64_t small = make_tree(g_base / "small", 30);
  uint64_t large = make_tree(g_base / "large", 60);
  g_small = (g_base / "small").string();
  g_large = (g_base / "large").string();
  std::printf("trees: %llu and %llu entries under %s\n", (unsigned long long)small, (unsigned long long)large,
              g_base.c_str());

  // Warm the caches once, so neither side pays for the first read.
  for (const std::string& dir : {g_small, std::string("/usr"), g_large}) {
    run_find(dir);
    (void)occupancy::walk_owners(dir, 0u);
  }

  for (auto [name, fn] : {std::pair{"BM_Find_300k", &BM_Find_300k}, {"BM_Walk_300k", &BM_Walk_300k},
                          {"BM_Find_usr", &BM_Find_usr}, {"BM_Walk_usr", &BM_Walk_usr},
                          {"BM_Find_600k", &BM_Find_600k}, {"BM_Walk_600k_bounded", &BM_Walk_600k_bounded}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) { return reporter.ratio(a, b); };
  std::printf("\nwalk / find, 300k tree: %.2fx\n", ratio("BM_Walk_300k", "BM_Find_300k"));
  std::printf("walk / find, /usr:      %.2fx\n", ratio("BM_Walk_usr", "BM_Find_usr"));
  std::printf("bounded walk (500k of 600k) / walk of 300k: %.2fx (entries 500000/%llu = %.2f)\n",
              ratio("BM_Walk_600k_bounded", "BM_Walk_300k"), (unsigned long long)small, 500000.0 / double(small));
  std::error_code ec;
  fs::remove_all(g_base, ec);
  benchmark::Shutdown();
  return 0;
}
