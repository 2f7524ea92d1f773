// Many runs from many threads leave no descriptor and no child behind.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"

using namespace std::chrono_literals;

namespace {

std::set<std::string> open_fds() {
  std::set<std::string> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(d);
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != std::to_string(own)) fds.insert(n);
    }
    ::closedir(d);
  }
  return fds;
}

// Processes whose parent is this process, zombies included.
std::set<int> children() {
  std::set<int> kids;
  const int self = ::getpid();
  if (DIR* d = ::opendir("/proc")) {
    while (auto* e = ::readdir(d)) {
      int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
      std::string stat;
      std::getline(f, stat);
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      // After "pid (comm) " come the state and the parent's pid.
      char state;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self)
        kids.insert(pid);
    }
    ::closedir(d);
  }
  return kids;
}

}  // namespace

TEST(ExecLeaks, TwoHundredRunsFromEightThreads) {
  auto fds_before = open_fds();
  auto kids_before = children();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 25; ++i) {
        bool ok = true;
        switch ((t + i) % 5) {
          case 0: {
            auto r = core::exec::run("true", {}, 10s);
            ok = r.ok() && r->code == 0;
            break;
          }
          case 1: {
            auto r = core::exec::run("sh", {"-c", "echo out; echo err >&2; exit 3"}, 10s);
            ok = r.ok() && r->code == 3 && r->out == "out\n";
            break;
          }
          case 2: {  // killed on time-out
            auto r = core::exec::run("sleep", {"5"}, 20ms);
            ok = !r.ok() && r.error().code == core::ErrorCode::Timeout;
            break;
          }
          case 3: {  // cancelled stream
            auto r = core::exec::run_streaming(
                "sleep", {"5"}, {}, {}, [] { return true; }, true);
            ok = !r.ok() && r.error().code == core::ErrorCode::Cancelled;
            break;
          }
          case 4: {
            int n = 0;
            auto r = core::exec::run_streaming(
                "printf", {"a\\nb\\n"}, {}, [&n](std::string_view) { ++n; }, {}, false);
            auto missing = core::exec::run("/nonexistent/zorq", {}, 1s);
            ok = r.ok() && n == 2 && !missing.ok();
            break;
          }
        }
        if (!ok) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(open_fds(), fds_before);
  EXPECT_EQ(children(), kids_before);
}
