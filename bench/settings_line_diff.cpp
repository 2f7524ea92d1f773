// settings::line_diff on two texts of 199,999 bytes and about 5,000 distinct
// lines each (every 33rd line differs, so both hash sets are built and the
// result stays under its 400-line cap), beside GNU diff of the same two
// files in the same run. The goal: no slower than diff.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "support.hpp"

#include "modules/settings/readers.hpp"

extern char** environ;

namespace {

std::string g_a, g_b;
std::filesystem::path g_dir;

// About 5,000 lines of 39 bytes plus the line feed, padded to exactly `size`.
std::string make_text(size_t size, bool second) {
  std::string out;
  char line[64];
  for (int i = 0; out.size() + 40 <= size; ++i) {
    const bool changed = second && i % 33 == 0;
    std::snprintf(line, sizeof line, "%s.setting_%05d = value-%08d-x\n", changed ? "new" : "old", i, i * 7919);
    out += line;
  }
  out.append(size - out.size() - 1, '#');
  out += '\n';
  return out;
}

void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

bool run_diff() {
  const std::string a = (g_dir / "a.conf").string(), b = (g_dir / "b.conf").string();
  const char* argv[] = {"diff", a.c_str(), b.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, "/usr/bin/diff", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;  // 1: the files differ
}

void BM_GnuDiff(benchmark::State& state) {
  for (auto _ : state)
    if (!run_diff()) state.SkipWithError("diff failed");
}

void BM_LineDiff(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    auto d = settings::line_diff(g_a, g_b);
    n = d.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["results"] = static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  g_a = make_text(199'999, false);
  g_b = make_text(199'999, true);
  char tmpl[] = "/tmp/zorq-bench-diff-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  write(g_dir / "a.conf", g_a);
  write(g_dir / "b.conf", g_b);

  for (auto [name, fn] : {std::pair{"BM_GnuDiff", &BM_GnuDiff}, {"BM_LineDiff", &BM_LineDiff}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nline_diff / GNU diff: %.2fx\n", reporter.ratio("BM_LineDiff", "BM_GnuDiff"));
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
