// What pages leave behind goes back to the system, in the window's process
// and in its web process; and what the window's process never loads.
#include <gtest/gtest.h>

#include <malloc.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/util/folders.hpp"
#include "support/fixtures.hpp"
#include "window/heap_trim.hpp"
#include "window/process_policy.hpp"

namespace fs = std::filesystem;

namespace {

long resident_bytes() {
  long pages = 0, rss = 0;
  std::ifstream("/proc/self/statm") >> pages >> rss;
  return rss * sysconf(_SC_PAGESIZE);
}

// The processes named `comm` whose environment names `data_dir` as the
// program's data folder.
std::vector<fs::path> processes_of(const std::string& comm, const std::string& data_dir) {
  const std::string mark = std::string("ZORQ_DATA_DIR=") + data_dir + '\0';
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Any process may end while it is read: what it leaves is an empty text.
    if (zorq_test::read_file(e.path() / "comm") != comm + "\n") continue;
    if (zorq_test::read_file(e.path() / "environ").find(mark) == std::string::npos) continue;
    found.push_back(e.path());
  }
  return found;
}

// Anonymous memory (KiB) of the largest web process of `data_dir`; -1 while there is none.
long web_anonymous_kib(const std::string& data_dir) {
  long best = -1;
  for (const auto& proc : processes_of("WebKitWebProces", data_dir)) {
    std::istringstream in(zorq_test::read_file(proc / "smaps_rollup"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Anonymous:", 0) == 0) best = std::max(best, std::stol(line.substr(10)));
  }
  return best;
}

// The window probe under its own X server, showing `page` and running
// `script` there, in a process group of its own; its output goes nowhere.
pid_t start_probe(const std::string& page, const std::string& script, const fs::path& out) {
  std::vector<std::string> args = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", ZORQ_WINDOW_PROBE,
                                   page, "--eval", script, "--out", out.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

void stop_probe(pid_t pid) {
  kill(-pid, SIGTERM);
  int st;
  waitpid(pid, &st, 0);
}

}  // namespace

// Freed blocks in the middle of the heap stay resident until trimmed; a trim
// is not done while too little lies free.
TEST(HeapTrim, FreedMiddleOfTheHeapGoesBackOnlyWhenWorthIt) {
  constexpr size_t kBlock = 16 << 10;
  std::vector<void*> blocks;
  for (int i = 0; i < 2048; ++i) {
    void* p = malloc(kBlock);
    std::memset(p, 1, kBlock);
    blocks.push_back(p);
  }
  // Every sixteenth block stays, so the free space lies between live blocks
  // and never at the top, which free() alone would give back.
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 16 == 15) continue;
    free(blocks[i]);
    blocks[i] = nullptr;
  }
  long before = resident_bytes();
  EXPECT_FALSE(window::release_free_heap(SIZE_MAX));
  EXPECT_GT(resident_bytes(), before - (4 << 20));
  EXPECT_TRUE(window::release_free_heap());
  EXPECT_LT(resident_bytes(), before - (16 << 20)) << "about 30 MiB lay free between the kept blocks";
  for (void* p : blocks) free(p);
}

// A page drops a large set of script objects and says another page is
// shown: soon after, the web process's memory is back down, though the page
// allocates nothing more that would start a collection on its own.
TEST(WebProcessMemory, WhatAPageDropsGoesBackToTheSystem) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run not installed";
  const std::string data = core::util::data_dir().string();
  fs::path out = core::util::data_dir() / "eval.json";
  pid_t pid = start_probe(zorq_test::fixture("window/ready").string(),
                          "const keep = [];\n"
                          "for (let i = 0; i < 600000; i++) keep.push({ n: i, s: 'item ' + i, l: [i, i + 1] });\n"
                          // Objects that stay, made after the dropped ones: the freed memory lies
                          // below them, where the C library never gives it back by itself.
                          "window.kept = [];\n"
                          "for (let i = 0; i < 30000; i++) window.kept.push({ n: i, s: 'kept ' + i });\n"
                          "await new Promise((r) => setTimeout(r, 3000));\n"
                          "keep.length = 0;\n"
                          "window.__zorqSettle?.();\n"
                          "await new Promise((r) => setTimeout(r, 150000));\n"
                          "return 'done';",
                          out);
  ASSERT_GT(pid, 0);

  // Watches the web process: its peak with the objects held, then whether
  // it falls well below that peak.
  long peak = -1, now = -1;
  // Ends as soon as the fall is seen (15-25 s here); the rest is room for a
  // slow, busy machine, within the test's own time limit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (std::chrono::steady_clock::now() < deadline) {
    now = web_anonymous_kib(data);
    peak = std::max(peak, now);
    if (peak > 0 && now >= 0 && now < peak - (40 << 10)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  stop_probe(pid);
  ASSERT_GT(peak, 60 << 10) << "the page never held its objects";
  ASSERT_GE(now, 0) << "the web process went";
  EXPECT_LT(now, peak - (40 << 10)) << "web process: peak " << peak << " KiB, still " << now << " KiB";
}

// Without a GPU nothing in the window's own process draws with GL: it loads
// no GL driver (Mesa's, and the compiler it brings), while its web process
// still draws the page.
TEST(WindowProcessMemory, NoGLDriverWithoutAGPU) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run not installed";
  if (window::has_render_node()) GTEST_SKIP() << "this machine has a GPU: the window may use GL";
  const std::string data = core::util::data_dir().string();
  fs::path out = core::util::data_dir() / "eval.json";
  // A few seconds after the page ran its script, the window is long set up.
  pid_t pid = start_probe(zorq_test::fixture("window/ready").string(),
                          "await new Promise((r) => setTimeout(r, 3000));\nreturn 'shown';", out);
  ASSERT_GT(pid, 0);
  std::string gl;  // the first GL driver seen in the window's process
  bool web_seen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline && !fs::exists(out)) {
    for (const auto& proc : processes_of("zorq-window-pro", data)) {
      std::istringstream maps(zorq_test::read_file(proc / "maps"));
      std::string line;
      while (gl.empty() && std::getline(maps, line))
        if (line.find("/dri/") != std::string::npos || line.find("libLLVM") != std::string::npos ||
            line.find("libgallium") != std::string::npos || line.find("_mesa.so") != std::string::npos)
          gl = line.substr(line.find('/'));
    }
    if (!processes_of("WebKitWebProces", data).empty()) web_seen = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop_probe(pid);
  EXPECT_TRUE(web_seen) << "no web process was started";
  EXPECT_NE(zorq_test::read_file(out).find("shown"), std::string::npos) << "the page did not run its script";
  EXPECT_EQ(gl, "") << "the window's process maps a GL driver";
}
