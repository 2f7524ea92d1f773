// The trash summary (item count and bytes) as emptying the trash asks for it,
// three calls, beside find over the same trash in the same run; and the full
// "files.trash" listing, which also reads the desktop setting and looks at
// every volume, for scale.
//
//   bench-files_trash [ITEMS] [benchmark flags]   (default 5,000 items)
//   bench-files_trash --once [ITEMS]   three summaries, printed; for strace
//
// The trash is made in a temporary HOME: files, and one item in ten a folder
// of ten files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "modules/files/desk.hpp"
#include "support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_home;

void make_trash(const fs::path& home, int items) {
  const fs::path trash = home / ".local/share/Trash";
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  const std::string block(4096, 'x');
  for (int i = 0; i < items; ++i) {
    const std::string id = "item " + std::to_string(i) + ".txt";
    const fs::path data = trash / "files" / id;
    if (i % 10 == 0) {
      fs::create_directory(data);
      for (int k = 0; k < 10; ++k) std::ofstream(data / std::to_string(k)).write(block.data(), 100 + k * 300);
    } else {
      std::ofstream(data).write(block.data(), static_cast<std::streamsize>(i % 4096));
    }
    std::ofstream(trash / "info" / (id + ".trashinfo"))
        << "[Trash Info]\nPath=/home/user/item%20" << i << ".txt\nDeletionDate=2026-05-01T10:00:"
        << (i % 60 < 10 ? "0" : "") << i % 60 << "\n";
  }
}


void BM_TrashSummaryThrice(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(files::trash_summary(core::host()));
}

// Peer: what the summary finds, with find: the info files and the sizes
// under "files", three times.
void BM_PeerFindThrice(benchmark::State& state) {
  const fs::path trash = g_home / ".local/share/Trash";
  for (auto _ : state)
    for (int i = 0; i < 3; ++i) {
      zorq_bench::run_quiet({"find", (trash / "info").string(), "-name", "*.trashinfo", "-printf", "%f\n"});
      zorq_bench::run_quiet({"find", (trash / "files").string(), "-printf", "%s\n"});
    }
}

void BM_FullTrashListing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(files::trash(core::host()));
}

BENCHMARK(BM_TrashSummaryThrice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerFindThrice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTrashListing)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bool once = argc > 1 && std::strcmp(argv[1], "--once") == 0;
  int first = once ? 2 : 1;
  int items = 5000;
  if (argc > first && argv[first][0] != '-') {
    items = std::atoi(argv[first]);
    // The rest are the benchmark library's.
    for (int i = first; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  char tmpl[] = "/tmp/zq-bench-trash.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_home = tmpl;
  ::setenv("HOME", tmpl, 1);
  ::setenv("ZORQ_CONFIG_DIR", (g_home / "config").c_str(), 1);
  ::setenv("ZORQ_DATA_DIR", (g_home / "data").c_str(), 1);
  make_trash(g_home, items);
  int rc = 0;
  if (once) {
    for (int i = 0; i < 3; ++i) {
      auto [count, bytes] = files::trash_summary(core::host());
      std::printf("%llu items, %llu bytes\n", static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(bytes));
    }
  } else {
    benchmark::Initialize(&argc, argv);
    zorq_bench::Timings t;
    benchmark::RunSpecifiedBenchmarks(&t);
    benchmark::Shutdown();
    std::printf("trash of %d items: summary x3 %.2f ms, find x3 %.2f ms, ratio %.2f; full listing %.2f ms\n",
                items, t.ms("BM_TrashSummaryThrice"), t.ms("BM_PeerFindThrice"),
                t.ratio("BM_TrashSummaryThrice", "BM_PeerFindThrice"), t.ms("BM_FullTrashListing"));
  }
  fs::remove_all(g_home);
  return rc;
}
