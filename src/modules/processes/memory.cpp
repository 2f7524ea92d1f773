#include "modules/processes/memory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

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

// A small /proc file under `dir_fd` in one read: these files give all they
// hold to the first read that asks for more. False when it cannot be opened
// or read (its process has ended), or fills `buf` (no file of a pass is that
// long).
bool read_whole_at(int dir_fd, const char* rel, std::span<char> buf, std::string_view& out) {
  const int fd = ::openat(dir_fd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  do n = ::read(fd, buf.data(), buf.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0 || size_t(n) >= buf.size()) return false;
  out = std::string_view(buf.data(), size_t(n));
  return true;
}

// Field 2 of a statm text (resident pages); 0 when it does not read.
uint64_t resident_pages(std::string_view statm) {
  auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  size_t i = 0;
  for (int field = 0; field < 2; ++field) {
    while (i < statm.size() && blank(statm[i])) ++i;
    const size_t from = i;
    while (i < statm.size() && !blank(statm[i])) ++i;
    if (field == 1) return decimal<uint64_t>(statm.substr(from, i - from)).value_or(0);
  }
  return 0;
}

// The command name of a stat line as /proc/PID/comm gives it, trimmed; ""
// when it is not UTF-8 or blank.
std::string comm_of(std::string_view stat) {
  const std::optional<std::string_view> name = stat_name(stat);
  if (!name || !core::util::is_valid_utf8(*name)) return {};
  return std::string(core::util::trim_view(*name));
}

}  // namespace

void sample_pass(Tracks& tracks, const core::Host& host, uint64_t page_size, PassBuffers& b) {
  b.seen.clear();
  const fs::path proc = host.path("/proc");
  if (DIR* d = ::opendir(proc.c_str())) {
    const int dir_fd = ::dirfd(d);
    while (struct dirent* de = ::readdir(d)) {
      auto pid64 = decimal<uint64_t>(de->d_name);
      if (!pid64 || *pid64 > UINT32_MAX) continue;
      const auto pid = static_cast<uint32_t>(*pid64);
      // "<pid>/stat" or "<pid>/statm"; a pid has at most ten digits.
      char rel[24];
      const size_t digits = std::strlen(de->d_name);
      std::memcpy(rel, de->d_name, digits);
      std::string_view text;
      auto it = tracks.find(pid);
      uint64_t statm_rss = 0;
      if (it == tracks.end()) {
        std::memcpy(rel + digits, "/statm", 7);
        if (!read_whole_at(dir_fd, rel, b.text, text)) continue;
        statm_rss = resident_pages(text) * page_size;
        if (statm_rss < kTrackFloor) continue;
      }
      std::memcpy(rel + digits, "/stat", 6);
      if (!read_whole_at(dir_fd, rel, b.text, text) || !stat_fields_into(text, b.fields) || b.fields.size() < 22)
        continue;
      // Fields 22 (start time) and 24 (resident pages).
      auto start = decimal<uint64_t>(b.fields[19]), pages = decimal<uint64_t>(b.fields[21]);
      if (!start || !pages) continue;
      if (it == tracks.end()) {
        it = tracks.emplace(pid, MemoryTrack{comm_of(text), *start, {}}).first;
        it->second.samples.push_back(statm_rss);
      } else {
        if (it->second.start != *start) it->second = MemoryTrack{comm_of(text), *start, {}};  // the pid was reused
        auto& samples = it->second.samples;
        if (samples.size() >= kTrackLength) samples.pop_front();
        samples.push_back(*pages * page_size);
      }
      b.seen.push_back(pid);
    }
    ::closedir(d);
  }
  std::sort(b.seen.begin(), b.seen.end());
  std::erase_if(tracks, [&](const auto& t) { return !std::binary_search(b.seen.begin(), b.seen.end(), t.first); });
}

void sample_pass(Tracks& tracks, const core::Host& host, uint64_t page_size) {
  PassBuffers buffers;
  sample_pass(tracks, host, page_size, buffers);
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
    // A first sample of 0 (a zombie's) passes the ratio test whenever the
    // growth test passes: x / 0 is infinite.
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
  PassBuffers buffers;
  bool sampled = false;      // this process has run at least one pass
  bool wrote_empty = false;  // the file holds an empty history written by this process
  bool tidied = false;       // temporaries of dead writers removed
};
History& history() {
  static History h;
  return h;
}
}  // namespace

fs::path history_file() { return core::util::data_subdir("processes") / "memory-history.json"; }


void sample_memory(const core::Host& host) {
  long page = ::sysconf(_SC_PAGESIZE);
  History& h = history();
  std::lock_guard lock(h.mu);
  sample_pass(h.tracks, host, page > 0 ? uint64_t(page) : 4096, h.buffers);
  h.sampled = true;
  // A reader takes a file older than kHistoryFresh for an empty history: an
  // empty one written once stands for those after it.
  if (h.tracks.empty() && h.wrote_empty) return;
  const fs::path file = history_file();
  // Written without flushing: nothing reads the file back after a crash or a
  // boot, when it would be stale anyway. A temporary file left by a recorder
  // that died in the middle of a write is cleared once per process.
  if (!h.tidied) {
    core::store::remove_stale_temporaries(file);
    h.tidied = true;
  }
  std::string text = core::store::Stored<json>::write(history_json(h.tracks, core::util::now_ms_system()));
  if (auto saved = core::store::replace_file_unflushed(file, text, 0666); !saved) {
    h.wrote_empty = false;
    ZLOG_WARN("zorq::processes", "memory history not written: {}", saved.error().text());
    return;
  }
  h.wrote_empty = h.tracks.empty();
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
