// Native copy, move across filesystems and delete of a tree (20,000 small
// files and a few large ones) against cp -a, mv and rm -rf on the same tree,
// alternating; prints medians and ratios (goal: within 1.2x).
// Needs root for the second filesystem: the program unshares its mount
// namespace and mounts a tmpfs for the moves, seen by no one else.
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "core/tasks.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double tool_ms(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms_since(t0) : -1;
}

// Runs one native operation as the work of a task, progress reports included.
template <class F>
double native_ms(F op) {
  core::tasks::Registry registry;
  std::promise<double> took;
  registry.spawn("bench", "files", true, [&](core::tasks::TaskHandle task) {
    auto t0 = Clock::now();
    bool ok = op(task);
    took.set_value(ok ? ms_since(t0) : -1);
  });
  return took.get_future().get();
}

void make_tree(const fs::path& root) {
  std::mt19937 rng(20000);
  std::string block(8192, 'x');
  for (auto& c : block) c = static_cast<char>(rng());
  for (int d = 0; d < 200; ++d) {
    fs::path dir = root / ("d" + std::to_string(d)) / "sub";
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) {
      std::ofstream(dir / ("f" + std::to_string(f) + ".txt"), std::ios::binary).write(block.data(), 256 + rng() % 4096);
    }
  }
  std::string big(32u << 20, '\0');
  for (auto& c : big) c = static_cast<char>(rng());
  for (int i = 0; i < 3; ++i) std::ofstream(root / ("large" + std::to_string(i) + ".bin"), std::ios::binary) << big;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
  double a = median(ours), b = median(peer);
  std::printf("%-28s native %8.1f ms, %-8s %8.1f ms, ratio %.2f (goal <= 1.2)\n", what, a, peer_name, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  char tmpl[] = "/tmp/zq-bench-files.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path w = tmpl;
  const fs::path src = w / "src", out = w / "out", other = w / "other";
  fs::create_directories(src);
  fs::create_directories(out);
  fs::create_directories(other);
  bool cross = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=2g") == 0;
  if (!cross) std::printf("(no second filesystem: moves stay on one)\n");
  make_tree(src / "tree");

  std::vector<double> copy_n, copy_p, move_n, move_p, del_n, del_p;
  for (int i = 0; i < rounds; ++i) {
    copy_n.push_back(native_ms([&](core::tasks::TaskHandle& t) {
      return static_cast<bool>(actions::native::file_copy_or_move({(src / "tree").string()}, out.string(), false, false, t));
    }));
    // Move the copy to the other filesystem and back, natively and with mv.
    move_n.push_back(native_ms([&](core::tasks::TaskHandle& t) {
      return static_cast<bool>(actions::native::file_copy_or_move({(out / "tree").string()}, other.string(), false, true, t));
    }));
    move_p.push_back(tool_ms({"mv", (other / "tree").string(), (out / "tree").string()}));
    del_n.push_back(native_ms([&](core::tasks::TaskHandle& t) {
      return static_cast<bool>(actions::native::file_delete({(out / "tree").string()}, t));
    }));
    copy_p.push_back(tool_ms({"cp", "-a", (src / "tree").string(), (out / "tree").string()}));
    del_p.push_back(tool_ms({"rm", "-rf", (out / "tree").string()}));
  }
  for (const auto* v : {&copy_n, &copy_p, &move_n, &move_p, &del_n, &del_p})
    if (std::find(v->begin(), v->end(), -1.0) != v->end()) {
      std::fprintf(stderr, "an operation failed\n");
      return 1;
    }
  print("copy (20,000 files + 96 MB)", copy_n, copy_p, "cp -a");
  print(cross ? "move across filesystems" : "move", move_n, move_p, "mv");
  print("delete", del_n, del_p, "rm -rf");
  if (cross) ::umount(other.c_str());
  fs::remove_all(w);
  return 0;
}
