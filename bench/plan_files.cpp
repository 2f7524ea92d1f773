// Previews that read many files beside the tool a user would reach for:
// file_trash of 100,000 files (one folder, and 100,000 paths named one by
// one) beside "du -sb", and archive_extract of a 50,000-entry tar beside a
// bare "tar -tf". Ratios to the peer in the same run. The trees live in a
// private temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support.hpp"

#include "actions/action.hpp"
#include "actions/plan/planner.hpp"
#include "core/exec.hpp"

namespace ap = actions::plan;
namespace fs = std::filesystem;

namespace {

// Set once in main, before any benchmark runs. The benchmark bodies read it when called, so paths
// under it must be built inside them and not in static initialisers.
fs::path g_dir;
std::vector<std::string> g_files;  // the 100,000 files, one by one

// Makes files f0 to f(n-1) in dir. File i holds i % 10 bytes, so f0 and f10 are empty, f9 has nine
// bytes, and 100,000 files add up to 450,000 bytes. A null names skips collecting the paths.
void make_files(const fs::path& dir, int n, std::vector<std::string>* names) {
  fs::create_directories(dir);
  for (int i = 0; i < n; ++i) {
    std::string p = (dir / ("f" + std::to_string(i))).string();
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      // A few bytes each, so the sizes are not all zero.
      (void)!::write(fd, "0123456789", static_cast<size_t>(i % 10));
      ::close(fd);
    }
    if (names) names->push_back(std::move(p));
  }
}

// Plans the action without carrying it out here. A failed plan marks the benchmark as errored, so
// its time does not pass for a result.
void plan_or_fail(benchmark::State& state, const actions::Action& a) {
  auto p = ap::plan(a);
  if (!p) state.SkipWithError(p.error().message.c_str());
  benchmark::DoNotOptimize(p);
}

void peer(benchmark::State& state, const char* program, const std::vector<std::string>& args) {
  // Each pass starts the tool anew, so process start-up is part of the peer's time. A run that
  // cannot start or exits non-zero counts as a failure.
  for (auto _ : state) {
    auto r = core::exec::run(program, args, std::chrono::seconds(120));
    if (!r || r->code != 0) state.SkipWithError("peer failed");
    benchmark::DoNotOptimize(r);
  }
}

void BM_Peer_du_folder(benchmark::State& state) { peer(state, "du", {"-sb", (g_dir / "trash").string()}); }
// The tool works in a child process, which the calling thread's CPU clock would miss, hence real
// time. The preview has the same clock and iteration count to keep the pair comparable.
BENCHMARK(BM_Peer_du_folder)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Trash_folder(benchmark::State& state) {
  // Parsed once, ahead of the loop, so only planning is timed.
  auto a = actions::Action::from_text(R"({"kind":"file_trash","paths":[")" + (g_dir / "trash").string() + R"("]})");
  for (auto _ : state) plan_or_fail(state, *a);
}
BENCHMARK(BM_Trash_folder)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Peer_du_paths(benchmark::State& state) {
  // The same 100,000 names handed to du one by one (NUL-separated list).
  peer(state, "du", {"-sb", "--files0-from=" + (g_dir / "names0").string()});
}
BENCHMARK(BM_Peer_du_paths)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Trash_paths(benchmark::State& state) {
  // Filled in directly, with no JSON text holding 100,000 paths to parse.
  actions::FileTrash t;
  t.paths = g_files;
  const actions::Action a{t};
  for (auto _ : state) plan_or_fail(state, a);
}
BENCHMARK(BM_Trash_paths)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Peer_tar_tf(benchmark::State& state) { peer(state, "tar", {"-tf", (g_dir / "big.tar").string()}); }
BENCHMARK(BM_Peer_tar_tf)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Extract_preview(benchmark::State& state) {
  auto a = actions::Action::from_text(R"({"kind":"archive_extract","archive":")" + (g_dir / "big.tar").string() +
                                      R"(","dest":")" + (g_dir / "out").string() + R"("})");
  for (auto _ : state) plan_or_fail(state, *a);
}
BENCHMARK(BM_Extract_preview)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);


}  // namespace

int main(int argc, char** argv) {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp then replaces the X's in place, so tmpl holds the
  // real folder name afterwards.
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/zorq-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  g_dir = tmpl;
  // Set before any planning, so that settings and data are looked up under the temporary folder
  // and not in the user's own.
  setenv("HOME", (g_dir / "home").c_str(), 1);
  setenv("ZORQ_CONFIG_DIR", (g_dir / "config").c_str(), 1);
  setenv("ZORQ_DATA_DIR", (g_dir / "data").c_str(), 1);
  make_files(g_dir / "trash", 100000, &g_files);
  {
    std::string list;
    // A NUL follows every name, the last included, as du's --files0-from expects.
    for (const auto& f : g_files) list.append(f).push_back('\0');
    FILE* out = std::fopen((g_dir / "names0").c_str(), "wb");
    if (!out) return 1;
    std::fwrite(list.data(), 1, list.size(), out);
    std::fclose(out);
  }
  make_files(g_dir / "archive/files", 50000, nullptr);
  fs::create_directories(g_dir / "out");
  // With -C the entries are stored relative, as files/f0 and so on: 50,000 files plus one entry
  // for the folder itself.
  auto tar = core::exec::run("tar", {"-cf", (g_dir / "big.tar").string(), "-C", (g_dir / "archive").string(), "files"},
                             std::chrono::seconds(300));
  if (!tar || tar->code != 0) return 1;

  benchmark::Initialize(&argc, argv);
  zorq_bench::Timings reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto show = [&](const char* name, const char* peer_name) {
    // A pair without a positive ratio prints no row.
    if (double r = reporter.ratio(name, peer_name); r > 0)
      std::printf("%-22s %10.2f ms  %6.3fx %s\n", name, reporter.ms(name), r, peer_name);
  };
  std::printf("\n");
  show("BM_Trash_folder", "BM_Peer_du_folder");
  show("BM_Trash_paths", "BM_Peer_du_paths");
  show("BM_Extract_preview", "BM_Peer_tar_tf");
  benchmark::Shutdown();
  std::error_code ec;
  // The error code overload does not throw on a failed removal, and the exit status stays 0.
  fs::remove_all(g_dir, ec);
  return 0;
}
