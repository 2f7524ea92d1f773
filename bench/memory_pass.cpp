// The recorder's minute over this machine's /proc, the way it was before
// and as it is now, alternately in one run: CPU time (this thread's own) of
//   pass    one sampling pass into the tracks the passes before it built
//   minute  the pass and the history file written after it (now: the
//           recorder's own call, its file in a scratch data folder)
// Usage: bench-memory_pass [sleepers] [rounds]: `sleepers` sleeping children
// (default 0) add to the processes listed; `rounds` (default 40) pairs.
// The earlier pass is kept here verbatim as the baseline: statm of every
// process through a path of its own, stat and comm of each one at or above
// the floor, a set of the pids met.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support.hpp"

#include "core/host.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/processes/memory.hpp"
#include "modules/processes/readers.hpp"

namespace {
namespace fs = std::filesystem;
using processes::decimal;
using processes::MemoryTrack;
using processes::Tracks;

uint64_t start_ticks_before(const fs::path& dir) {
  auto text = core::util::read_file(dir / "stat");
  auto fields = text ? processes::stat_fields(*text) : std::nullopt;
  if (!fields || fields->size() < 20) return 0;
  return decimal<uint64_t>((*fields)[19]).value_or(0);
}

void pass_before(Tracks& tracks, const core::Host& host, uint64_t page_size) {
  std::set<uint32_t> seen;
  const fs::path proc = host.path("/proc");
  if (DIR* d = ::opendir(proc.c_str())) {
    while (struct dirent* de = ::readdir(d)) {
      auto pid32 = decimal<uint64_t>(de->d_name);
      if (!pid32 || *pid32 > UINT32_MAX) continue;
      const auto pid = static_cast<uint32_t>(*pid32);
      const fs::path dir = proc / de->d_name;
      auto statm = core::util::read_file(dir / "statm");
      if (!statm) continue;
      auto words = core::util::split_words(*statm);
      uint64_t rss = (words.size() > 1 ? decimal<uint64_t>(words[1]).value_or(0) : 0) * page_size;
      auto it = tracks.find(pid);
      if (rss < processes::kTrackFloor && it == tracks.end()) continue;
      uint64_t start = start_ticks_before(dir);
      std::string comm = core::util::read_trimmed(dir / "comm").value_or("");
      if (it == tracks.end())
        it = tracks.emplace(pid, MemoryTrack{comm, start, {}}).first;
      else if (it->second.start != start)
        it->second = MemoryTrack{comm, start, {}};
      auto& samples = it->second.samples;
      if (samples.size() >= processes::kTrackLength) samples.pop_front();
      samples.push_back(rss);
      seen.insert(pid);
    }
    ::closedir(d);
  }
  std::erase_if(tracks, [&](const auto& t) { return !seen.contains(t.first); });
}

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F>
double cpu_of(F&& f) {
  const double before = thread_cpu_ms();
  f();
  return thread_cpu_ms() - before;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int sleepers_wanted = argc > 1 ? std::atoi(argv[1]) : 0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  const fs::path scratch = zorq_bench::scratch_folders("memory-pass");
  if (scratch.empty()) return 1;
  std::vector<pid_t> sleepers;
  for (int i = 0; i < sleepers_wanted; ++i)
    if (pid_t p = zorq_bench::spawn_quiet({"sleep", "3600"}); p > 0) sleepers.push_back(p);
  if (!sleepers.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));  // each child has become sleep

  const core::Host& host = core::host();
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const uint64_t page = page_size > 0 ? uint64_t(page_size) : 4096;
  size_t listed = 0;
  for (const auto& e : fs::directory_iterator("/proc"))
    listed += decimal<uint32_t>(e.path().filename().string()).has_value();

  // Each side keeps its own tracks and its own file, as a recorder does.
  Tracks before, now;
  processes::PassBuffers buffers;
  const fs::path file_before = scratch / "before.json", file_unflushed = scratch / "unflushed.json";
  pass_before(before, host, page);
  processes::sample_pass(now, host, page, buffers);
  std::vector<double> pass_b, pass_n, minute_b, minute_n, text_b, save_b, save_n;
  for (int r = 0; r < rounds; ++r) {
    pass_b.push_back(cpu_of([&] { pass_before(before, host, page); }));
    pass_n.push_back(cpu_of([&] { processes::sample_pass(now, host, page, buffers); }));
    minute_b.push_back(cpu_of([&] {
      pass_before(before, host, page);
      (void)core::store::save_json(file_before, processes::history_json(before, core::util::now_ms_system()));
    }));
    std::string text;
    text_b.push_back(cpu_of([&] {
      text = core::store::Stored<core::json>::write(processes::history_json(before, core::util::now_ms_system()));
    }));
    save_b.push_back(cpu_of([&] { (void)core::store::detail::save_text(file_before, text, false); }));
    save_n.push_back(cpu_of([&] { (void)core::store::replace_file_unflushed(file_unflushed, text, 0666); }));
    minute_n.push_back(cpu_of([&] { processes::sample_memory(host); }));
  }

  for (pid_t p : sleepers) ::kill(p, SIGKILL);
  for (pid_t p : sleepers) ::waitpid(p, nullptr, 0);
  std::error_code ec;
  fs::remove_all(scratch, ec);

  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("processes listed %zu (sleepers %zu), tracked %zu / %zu, load %.2f %.2f %.2f, %d rounds\n", listed,
              sleepers.size(), before.size(), now.size(), load[0], load[1], load[2], rounds);
  const double pb = median(pass_b), pn = median(pass_n), mb = median(minute_b), mn = median(minute_n);
  std::printf("cpu ms (median)   pass: before %.3f  now %.3f  ratio %.2f\n", pb, pn, pn / pb);
  std::printf("                minute: before %.3f  now %.3f  ratio %.2f\n", mb, mn, mn / mb);
  std::printf("the file: text %.3f  saved before %.3f  now (unflushed) %.3f\n", median(text_b), median(save_b),
              median(save_n));
  std::printf("one minute's pass as a share of one core: before %.4f %%  now %.4f %%\n", mb / 600.0, mn / 600.0);
  return 0;
}
