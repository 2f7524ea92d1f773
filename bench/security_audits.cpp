// The security audits' walks beside find, in the same run:
//   the world-writable scan of "security.permissions" over a generated home
//   of about 200,000 entries beside
//     find HOME -xdev -maxdepth 4 -name '.cache*' -prune -o -perm -0002 ! -type l -print
//   the set-ID scan of "security.persistence" over a generated root whose six
//   folders hold about 100,000 entries beside
//     find its six folders -maxdepth 3 -type f ( -perm -4000 -o -perm -2000 ) -print
// and "security.score" beside the gathering of its sources alone.
// Trees go under $TMPDIR (or /tmp) and are removed at the end; HOME points
// at an empty folder there so the score does not walk the real home.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support.hpp"

#include "modules/security/permissions.hpp"
#include "modules/security/persistence.hpp"
#include "features/posture/score.hpp"

namespace {
namespace fs = std::filesystem;

fs::path g_base;
std::string g_home, g_root;

// `groups` folders of 100 folders of `files` files; every 997th file is
// world-writable, every 1,999th set-user-ID. Returns the entry count.
uint64_t make_tree(const fs::path& top, int groups, int files) {
  fs::create_directories(top);
  uint64_t entries = 1, n = 0;
  int t = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int g = 0; g < groups; ++g) {
    const std::string gname = "g" + std::to_string(g);
    ::mkdirat(t, gname.c_str(), 0755);
    int gd = ::openat(t, gname.c_str(), O_RDONLY | O_DIRECTORY);
    ++entries;
    for (int s = 0; s < 100; ++s) {
      const std::string sname = "s" + std::to_string(s);
      ::mkdirat(gd, sname.c_str(), 0755);
      int sd = ::openat(gd, sname.c_str(), O_RDONLY | O_DIRECTORY);
      ++entries;
      for (int f = 0; f < files; ++f, ++n) {
        const std::string fname = "f" + std::to_string(f);
        ::close(::openat(sd, fname.c_str(), O_WRONLY | O_CREAT, 0644));
        const mode_t mode = n % 1999 == 0 ? 04755 : n % 997 == 0 ? 0666 : 0;
        // A file left without its mode would leave both scans a finding short.
        if (mode && ::fchmodat(sd, fname.c_str(), mode, 0) != 0) {
          std::perror(fname.c_str());
          std::exit(1);
        }
        ++entries;
      }
      ::close(sd);
    }
    ::close(gd);
  }
  ::close(t);
  return entries;
}

const char* const kSixFolders[] = {"usr/local/bin", "usr/local/sbin", "tmp", "var/tmp", "dev/shm", "opt"};

bool find_world_writable() {
  return zorq_bench::run_quiet({"find", g_home, "-xdev", "-maxdepth", "4", "-name", ".cache*", "-prune", "-o", "-perm",
                                "-0002", "!", "-type", "l", "-print"}) == 0;
}

bool find_setid() {
  std::vector<std::string> args = {"find"};
  for (const char* f : kSixFolders) args.push_back(g_root + "/" + f);
  for (const char* a : {"-maxdepth", "3", "-type", "f", "(", "-perm", "-4000", "-o", "-perm", "-2000", ")", "-print"})
    args.emplace_back(a);
  return zorq_bench::run_quiet(args) == 0;
}

void BM_FindWorldWritable(benchmark::State& s) {
  for (auto _ : s)
    if (!find_world_writable()) s.SkipWithError("find failed");
}
void BM_WorldWritable(benchmark::State& s) {
  size_t found = 0;
  for (auto _ : s) found = security::world_writable(g_home).size();
  s.counters["found"] = static_cast<double>(found);
}
void BM_FindSetId(benchmark::State& s) {
  for (auto _ : s)
    if (!find_setid()) s.SkipWithError("find failed");
}
void BM_Persistence(benchmark::State& s) {
  size_t found = 0;
  for (auto _ : s)
    found = security::persistence_data(core::Host{.root = g_root}, g_base / "empty-home", "",
                                       std::time(nullptr))["indicators"]
                .size();
  s.counters["found"] = static_cast<double>(found);
}
void BM_ScoreSources(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(posture::score_sources(core::host()));
}
void BM_Score(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(posture::score(core::host()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  g_base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zorq-bench-security-" + std::to_string(::getpid()));
  fs::create_directories(g_base / "empty-home");
  ::setenv("HOME", (g_base / "empty-home").c_str(), 1);
  ::setenv("ZORQ_DATA_DIR", (g_base / "data").c_str(), 1);
  ::setenv("ZORQ_CONFIG_DIR", (g_base / "config").c_str(), 1);
  g_home = (g_base / "home").string();
  g_root = (g_base / "root").string();
  // 20 x 100 x 99 below the home, and 10,000 entries under .cache that the scan prunes.
  uint64_t home = make_tree(g_home, 20, 99);
  uint64_t cache = make_tree(g_base / "home/.cache", 1, 99);
  uint64_t root = 0;
  for (const char* f : kSixFolders) root += make_tree(g_base / "root" / f, 2, 80);
  std::printf("home: %llu entries (%llu under .cache); six folders: %llu entries; under %s\n",
              (unsigned long long)home, (unsigned long long)cache, (unsigned long long)root, g_base.c_str());

  // Warm the caches once, so neither side pays for the first read.
  find_world_writable();
  (void)security::world_writable(g_home);
  find_setid();
  // The update counts are kept ten minutes in the process: both score
  // benchmarks read the kept counts, not a fresh APT simulation.
  (void)posture::score_sources(core::host());

  for (auto [name, fn] : {std::pair{"BM_FindWorldWritable", &BM_FindWorldWritable}, {"BM_WorldWritable", &BM_WorldWritable},
                          {"BM_FindSetId", &BM_FindSetId}, {"BM_Persistence", &BM_Persistence},
                          {"BM_ScoreSources", &BM_ScoreSources}, {"BM_Score", &BM_Score}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) { return reporter.ratio(a, b); };
  std::printf("\nworld-writable scan / find: %.2fx\n", ratio("BM_WorldWritable", "BM_FindWorldWritable"));
  std::printf("persistence / find on its six folders: %.2fx\n", ratio("BM_Persistence", "BM_FindSetId"));
  std::printf("security.score / its sources alone: %.2fx\n", ratio("BM_Score", "BM_ScoreSources"));
  std::error_code ec;
  fs::remove_all(g_base, ec);
  benchmark::Shutdown();
  return 0;
}
