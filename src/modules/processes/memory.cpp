#include "modules/processes/memory.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/processes/readers.hpp"

namespace processes {
namespace fs = std::filesystem;
using core::json;

namespace {

// Field 22 of the stat line (start time in ticks after boot); 0 when unknown.
uint64_t start_ticks(const fs::path& dir) {
  auto text = core::util::read_file(dir / "stat");
  auto fields = text ? stat_fields(*text) : std::nullopt;
  if (!fields || fields->size() < 20) return 0;
  return decimal<uint64_t>((*fields)[19]).value_or(0);
}

}  // namespace

void sample_pass(Tracks& tracks, const core::Host& host, uint64_t page_size) {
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
      if (rss < kTrackFloor && it == tracks.end()) continue;
      uint64_t start = start_ticks(dir);
      std::string comm = core::util::read_trimmed(dir / "comm").value_or("");
      if (it == tracks.end()) it = tracks.emplace(pid, MemoryTrack{comm, start, {}}).first;
      else if (it->second.start != start) it->second = MemoryTrack{comm, start, {}};  // the pid was reused
      auto& samples = it->second.samples;
      if (samples.size() >= kTrackLength) samples.pop_front();
      samples.push_back(rss);
      seen.insert(pid);
    }
    ::closedir(d);
  }
  std::erase_if(tracks, [&](const auto& t) { return !seen.contains(t.first); });
}

json history_json(const Tracks& tracks, int64_t updated_ms) {
  json list = json::array();
  for (const auto& [pid, t] : tracks)
    list.push_back({{"pid", pid},
                    {"name", t.name},
                    {"start", t.start},
                    {"samples", std::vector<uint64_t>(t.samples.begin(), t.samples.end())}});
  return {{"tracks", std::move(list)}, {"updated_ms", updated_ms}};
}

Tracks tracks_from_text(std::string_view text, int64_t now_ms, std::optional<int64_t> modified_ms) {
  Tracks out;
  if (modified_ms && (now_ms - *modified_ms > kHistoryFresh || *modified_ms - now_ms > kHistoryFresh)) return out;
  json doc = core::json_io::parse_or_null(text);
  if (!doc.is_object()) return out;
  auto updated = doc.find("updated_ms");
  if (updated == doc.end() || !updated->is_number_integer()) return out;
  int64_t age = now_ms - updated->get<int64_t>();
  if (age > kHistoryFresh || age < -kHistoryFresh) return out;
  auto list = doc.find("tracks");
  if (list == doc.end() || !list->is_array()) return out;
  for (const auto& t : *list) {
    if (!t.is_object()) continue;
    auto pid = t.find("pid"), name = t.find("name"), start = t.find("start"), samples = t.find("samples");
    if (pid == t.end() || !pid->is_number_unsigned() || pid->get<uint64_t>() > UINT32_MAX) continue;
    MemoryTrack track;
    if (name != t.end() && name->is_string()) track.name = name->get<std::string>();
    if (start != t.end() && start->is_number_unsigned()) track.start = start->get<uint64_t>();
    if (samples != t.end() && samples->is_array())
      for (const auto& s : *samples)
        if (s.is_number_unsigned() && track.samples.size() < kTrackLength) track.samples.push_back(s.get<uint64_t>());
    out[static_cast<uint32_t>(pid->get<uint64_t>())] = std::move(track);
  }
  return out;
}

void keep_live_tracks(Tracks& tracks, const core::Host& host) {
  const fs::path proc = host.path("/proc");
  std::erase_if(tracks, [&](const auto& t) {
    const fs::path dir = proc / std::to_string(t.first);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return true;
    return t.second.start != 0 && start_ticks(dir) != t.second.start;
  });
}

json leak_report(const Tracks& tracks) {
  json indicators = json::array();
  for (const auto& [pid, t] : tracks) {
    const size_t n = t.samples.size();
    if (n < 15) continue;
    const double first = double(t.samples.front()), last = double(t.samples.back());
    size_t steps = 0;
    for (size_t i = 1; i < n; ++i) steps += t.samples[i] >= t.samples[i - 1];
    const double ratio = double(steps) / double(n - 1);
    // A first sample of 0 (an unparsable statm) passes the ratio test whenever
    // the growth test passes: x / 0 is infinite.
    if (!(last - first > 200'000'000.0 && last / first > 1.5 && ratio > 0.85)) continue;
    indicators.push_back(
        {{"pid", pid},
         {"name", t.name},
         {"start_rss", first},
         {"current_rss", last},
         {"minutes_observed", n},
         {"monotonic_ratio", std::round(ratio * 100.0) / 100.0},
         {"assessment",
          "Persistent memory growth observed. This is an indicator only — caches and long-running workloads "
          "also grow legitimately."}});
  }
  return {{"indicators", std::move(indicators)},
          {"tracked", tracks.size()},
          {"note", "Processes using ≥50 MB are sampled once per minute; at least 15 minutes of history is needed."}};
}

// ---- the program's own history ----

namespace {
struct History {
  std::mutex mu;
  Tracks tracks;
  bool sampled = false;  // this process has run at least one pass
};
History& history() {
  static History h;
  return h;
}
}  // namespace

fs::path history_file() { return core::util::data_subdir("processes") / "memory-history.json"; }

void sample_memory() {
  long page = ::sysconf(_SC_PAGESIZE);
  json doc;
  {
    History& h = history();
    std::lock_guard lock(h.mu);
    sample_pass(h.tracks, core::host(), page > 0 ? uint64_t(page) : 4096);
    h.sampled = true;
    doc = history_json(h.tracks, core::util::now_ms_system());
  }
  if (auto saved = core::store::save_json(history_file(), doc); !saved)
    ZLOG_WARN("zorq::processes", "memory history not written: {}", saved.error().text());
}

json leak_indicators(const core::Host& host) {
  History& h = history();
  {
    std::lock_guard lock(h.mu);
    if (h.sampled) return leak_report(h.tracks);
  }
  const fs::path file = history_file();
  auto text = core::util::read_file(file);
  if (!text) return leak_report(Tracks{});
  std::optional<int64_t> modified;
  struct stat st;
  if (::stat(file.c_str(), &st) == 0)
    modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  Tracks tracks = tracks_from_text(*text, host.wall_ms(), modified);
  keep_live_tracks(tracks, host);
  return leak_report(tracks);
}

}  // namespace processes
