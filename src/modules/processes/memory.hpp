#pragma once
// The memory history: resident sizes of the larger processes, one sample per
// pass of the recorder, and the leak indicators read from it. The recorder
// keeps the history in memory and replaces a small file in the data folder
// after every pass, so the window and the command line see the same tracks.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace processes {

inline constexpr uint64_t kTrackFloor = 50'000'000;  // bytes
inline constexpr size_t kTrackLength = 60;           // one hour of one-minute samples
inline constexpr int64_t kHistoryFresh = 180'000;     // ms: an older history file counts as empty

struct MemoryTrack {
  std::string name;     // comm when the track began or restarted
  uint64_t start = 0;   // start time in clock ticks after boot; 0 when unknown
  std::deque<uint64_t> samples;  // resident bytes, oldest first
  bool operator==(const MemoryTrack&) const = default;
};
using Tracks = std::map<uint32_t, MemoryTrack>;

// What a pass keeps for the next: the text it reads into, the fields of a
// stat line and the pids it met. A pass opens one file per process, and
// the recorder makes one every minute over thousands of them.
struct PassBuffers {
  std::array<char, 4096> text{};
  std::vector<std::string_view> fields;
  std::vector<uint32_t> seen;
};

// One sampling pass over the host's /proc into `tracks`. An untracked
// process is judged by its statm alone; one at or above the floor, and each
// tracked one, by its stat line (resident pages, start time and name: the
// kernel gives stat the same resident count as statm). A track whose process
// is gone, or whose stat line does not read, ends; one whose pid now names a
// process with another start time restarts.
void sample_pass(Tracks& tracks, const core::Host& host, uint64_t page_size, PassBuffers& buffers);
void sample_pass(Tracks& tracks, const core::Host& host, uint64_t page_size);

// The history file: {"tracks": [{"pid","name","start","samples"}], "updated_ms"}.
core::json history_json(const Tracks& tracks, int64_t updated_ms);
// The tracks of a history file; empty when it does not parse or was written
// more than kHistoryFresh before `now_ms`, by its own "updated_ms" or by the
// file's modification time `modified_ms` when given (a recorder whose clock
// jumped, or a copied file, must not pass an old history off as current).
Tracks tracks_from_text(std::string_view text, int64_t now_ms, std::optional<int64_t> modified_ms = std::nullopt);
// Drops the tracks whose process is gone from the host's /proc or whose pid now
// names another process (another start time): their samples are not its.
void keep_live_tracks(Tracks& tracks, const core::Host& host);

// {"indicators", "note", "tracked"} over the tracks.
core::json leak_report(const Tracks& tracks);

// ---- the program's own history ----

// One pass of the recorder over this machine's /proc; then the history file
// is replaced (not flushed to disk: it tells the present only), unless it
// holds an empty history and the pass found nothing either. Only the holder
// of the recorder role calls it.
void sample_memory(const core::Host& host);
// The report over this process's history when it samples, else over the
// recorder's file, its tracks judged against the host's /proc.
core::json leak_indicators(const core::Host& host);
// processes/memory-history.json in the data folder.
std::filesystem::path history_file();

}  // namespace processes
