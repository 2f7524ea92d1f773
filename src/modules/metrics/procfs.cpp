/*
 * Turns the text of kernel files under /proc and /sys into counters, and derives figures such as
 * busy share, available memory and clock rates from them. The parsers walk the text with
 * for_each_line and for_each_word, which hand out views into the caller's buffer, so the buffer
 * must outlive those views. Where a reader has a Host form, that form builds a KeptFiles for the
 * one call and forwards to the KeptFiles form. CPU times are cumulative, so busy_percent needs two
 * results of parse_stat, the earlier one first.
 */
#include "modules/metrics/procfs.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/util/text.hpp"
#include "core/util/numbers.hpp"

namespace metrics {
namespace fs = std::filesystem;
using core::util::parse_finite;
using core::util::parse_u64;
using core::util::saturating_sub;

namespace {

// The lines of a text as split_lines gives them, one at a time and without
// a list: `f` returns false to stop.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // Blank lines inside the text reach the callback as empty views; a newline at the very end adds
  // no extra line.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // Without a newline nl is npos and substr takes the rest, so an unfinished last line is still
    // delivered.
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

// The words of a text as split_words gives them, one at a time and without
// a list: `f` returns false to stop.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  size_t i = 0, start = 0;
  while (i < text.size()) {
    // A blank may be several bytes long; length 0 means the byte at i belongs to a word. The test
    // i > start keeps neighbouring blanks from giving empty words.
    if (size_t l = core::util::space_length(text, i)) {
      if (i > start && !f(text.substr(start, i - start))) return;
      i += l;
      start = i;
    } else {
      ++i;
    }
  }
  // The last word has no blank after it, so the loop has not handed it out yet.
  if (start < text.size()) f(text.substr(start));
}

// The first N words of a text; the count of all its words.
template <size_t N>
size_t words_of(std::string_view text, std::array<std::string_view, N>& out) {
  size_t count = 0;
  for_each_word(text, [&](std::string_view w) {
    // Words past N are counted but not stored, so the result can be larger than the array. Callers
    // that use it as a loop bound cap it first.
    if (count < N) out[count] = w;
    ++count;
    return true;
  });
  return count;
}

// The first line that begins with `prefix`, or nothing.
std::optional<std::string_view> line_with(std::string_view text, std::string_view prefix) {
  std::optional<std::string_view> found;
  for_each_line(text, [&](std::string_view line) {
    if (line.starts_with(prefix)) found = line;
    return !found;
  });
  return found;
}

uint64_t u64_or_zero(std::string_view s) { return parse_u64(s).value_or(0); }

std::optional<uint64_t> times_1024(std::optional<uint64_t> v) {
  // Tested by division before multiplying, because an unsigned overflow would wrap silently to a
  // small figure.
  if (!v || *v > UINT64_MAX / 1024) return std::nullopt;
  return *v * 1024;
}

// Keeps "no such figure" apart from a figure of 0, which mem_figures needs to choose its fallback;
// meminfo_bytes folds the two together.
std::optional<uint64_t> meminfo_field(std::string_view meminfo, std::string_view key) {
  auto line = line_with(meminfo, key);
  if (!line) return std::nullopt;
  std::array<std::string_view, 2> words;
  if (words_of(*line, words) < 2) return std::nullopt;
  return times_1024(parse_u64(words[1]));
}

}  // namespace

// For names that become a single step of a path: a slash or ".." would lead to another folder, and
// a NUL would end the path early at the system call.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

uint64_t meminfo_bytes(std::string_view meminfo, std::string_view key) {
  return meminfo_field(meminfo, key).value_or(0);
}

uint64_t vmstat_value(std::string_view vmstat, std::string_view key) {
  uint64_t v = 0;
  for_each_line(vmstat, [&](std::string_view line) {
    // The blank after the key stops a key from matching a longer name that begins the same way.
    // The size test must come first, as it keeps line[key.size()] within the line.
    if (!(line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')) return true;
    v = u64_or_zero(core::util::trim_view(line.substr(key.size() + 1)));
    return false;
  });
  return v;
}

std::optional<double> psi_avg10_text(std::string_view text) {
  std::optional<std::string_view> first;
  // The first line of a pressure file is "some", the share of time in which at least one task
  // stalled; the "full" line after it is not looked at.
  for_each_line(text, [&](std::string_view line) {
    first = line;
    return false;
  });
  if (!first) return std::nullopt;
  std::optional<double> avg10;
  for_each_word(*first, [&](std::string_view w) {
    if (!w.starts_with("avg10=")) return true;
    // 6 is the length of "avg10=": the word "avg10=1.25" leaves "1.25".
    avg10 = parse_finite(w.substr(6));
    return false;
  });
  return avg10;
}

std::optional<double> psi_avg10(std::string_view resource, KeptFiles& files) {
  std::string text;
  if (!files.read(std::string("proc/pressure/").append(resource), text, true)) return std::nullopt;
  return psi_avg10_text(text);
}

std::optional<double> psi_avg10(std::string_view resource, const core::Host& host) {
  KeptFiles files(host);
  return psi_avg10(resource, files);
}

CpuStat parse_stat(std::string_view text) {
  CpuStat out;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("cpu")) return true;
    std::array<std::string_view, 9> words;
    const size_t count = std::min(words_of(line, words), words.size());
    if (count == 0) return true;
    std::string_view name = words[0];
    bool all = name == "cpu";
    // Apart from the total line, a name needs digits after "cpu". core_frequencies_mhz relies on
    // this shape when it cuts off the first three characters.
    if (!all && (name.size() == 3 || !std::all_of(name.begin() + 3, name.end(), [](char c) {
                   return c >= '0' && c <= '9';
                 })))
      return true;
    // user nice system idle iowait irq softirq steal; guest time is already
    // counted in user and nice.
    CpuTimes t;
    // Word 0 is the name, so the counters start at 1, with idle at 4 and iowait at 5. A short line
    // adds just the columns it has: "cpu 10 0 5 80 5" gives total 100 and idle 85.
    for (size_t i = 1; i < count && i <= 8; ++i) {
      uint64_t v = u64_or_zero(words[i]);
      t.total += v;
      if (i == 4 || i == 5) t.idle += v;
    }
    if (all)
      out.all = t;
    else
      out.cores.emplace_back(std::string(name), t);
    return true;
  });
  return out;
}

double busy_percent(const CpuTimes& before, const CpuTimes& now) {
  uint64_t total = saturating_sub(now.total, before.total);
  // Also covers a total that went backwards, since the subtraction saturates at 0; without this
  // the last line would divide by zero.
  if (total == 0) return 0;
  // iowait may go backwards on some kernels: each difference saturates.
  uint64_t idle = std::min(saturating_sub(now.idle, before.idle), total);
  // Idle is capped at the total, so this cannot wrap and stays within 0 and 100. From total 1000,
  // idle 800 to total 1200, idle 900, 100 of 200 jiffies were idle: 50 percent.
  return static_cast<double>(total - idle) * 100.0 / static_cast<double>(total);
}

std::array<double, 3> parse_loadavg(std::string_view text) {
  std::array<double, 3> out{0, 0, 0};
  std::array<std::string_view, 3> words;
  const size_t n = std::min(words_of(text, words), words.size());
  for (size_t i = 0; i < n; ++i) out[i] = parse_finite(words[i]).value_or(0);
  return out;
}

MemFigures mem_figures(std::string_view meminfo) {
  MemFigures m;
  m.total = meminfo_bytes(meminfo, "MemTotal:");
  // The presence of the line decides, not its value: a MemAvailable of 0 is taken as it is and
  // does not lead to the fallback.
  if (auto avail = meminfo_field(meminfo, "MemAvailable:")) {
    m.available = *avail;
  } else {
    // Kernels before 3.14 have no estimate of their own.
    m.available = meminfo_bytes(meminfo, "MemFree:") + meminfo_bytes(meminfo, "Buffers:") +
                  meminfo_bytes(meminfo, "Cached:");
  }
  // Keeps available within the total, so that subtracting one from the other cannot wrap.
  m.available = std::min(m.available, m.total);
  m.swap_total = meminfo_bytes(meminfo, "SwapTotal:");
  // Saturates, so a missing SwapTotal gives 0 used and not a huge wrapped figure.
  m.swap_used = saturating_sub(m.swap_total, meminfo_bytes(meminfo, "SwapFree:"));
  return m;
}

std::vector<std::pair<uint32_t, uint64_t>> parse_cpuinfo_mhz(std::string_view text) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  int64_t processor = -1;  // of the block being read; -1 before or without one
  for_each_line(text, [&](std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view key = core::util::trim_view(line.substr(0, colon));
    std::string_view value = core::util::trim_view(line.substr(colon + 1));
    if (key == "processor") {
      auto n = parse_u64(value);
      // A processor number that cannot be read clears the current one, so the clock rate that
      // follows is dropped and not credited to the previous processor.
      processor = n && *n <= UINT32_MAX ? static_cast<int64_t>(*n) : -1;
    } else if (key == "cpu MHz" && processor >= 0) {
      auto mhz = parse_finite(value);
      // The range is checked before the cast, as converting a double that does not fit the integer
      // is undefined. The fraction is cut: 2399.998 gives 2399.
      if (mhz && *mhz >= 0 && *mhz < 1e12) out.emplace_back(static_cast<uint32_t>(processor), static_cast<uint64_t>(*mhz));
      // Forgetting the processor limits each block to one entry, even if the clock line is
      // repeated.
      processor = -1;
    }
    return true;
  });
  return out;
}

std::vector<uint64_t> core_frequencies_mhz(const std::vector<std::pair<std::string, CpuTimes>>& cores,
                                           KeptFiles& files) {
  // Gets exactly one entry per core, in the order of `cores`, so the two lists can be read side by
  // side; an unknown frequency is 0 and not left out.
  std::vector<uint64_t> out;
  out.reserve(cores.size());
  std::optional<std::unordered_map<uint32_t, uint64_t>> cpuinfo;  // read once, when needed
  std::string rel;
  for (const auto& [name, _] : cores) {
    rel.assign("sys/devices/system/cpu/").append(name).append("/cpufreq/scaling_cur_freq");
    auto khz = files.trimmed(rel);
    if (auto v = khz ? parse_u64(*khz) : std::nullopt) {
      // cpufreq reports kHz: 2400000 becomes 2400.
      out.push_back(*v / 1000);
      continue;
    }
    if (!cpuinfo) {
      // Set before the read, so a failed read leaves an empty map and is not tried again for the
      // next core.
      cpuinfo.emplace();
      std::string text;
      files.read("proc/cpuinfo", text);
      for (auto [n, mhz] : parse_cpuinfo_mhz(text)) cpuinfo->emplace(n, mhz);
    }
    uint32_t index = 0;
    std::string_view digits = std::string_view(name).substr(3);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The number must use up all the digits and fit 32 bits; otherwise the core counts as not
    // found and gets 0.
    auto it = ec == std::errc() && p == digits.data() + digits.size() ? cpuinfo->find(index) : cpuinfo->end();
    out.push_back(it == cpuinfo->end() ? 0 : it->second);
  }
  return out;
}

std::vector<uint64_t> core_frequencies_mhz(const std::vector<std::pair<std::string, CpuTimes>>& cores,
                                           const core::Host& host) {
  KeptFiles files(host);
  return core_frequencies_mhz(cores, files);
}

std::vector<NetCounter> parse_net_dev(std::string_view text) {
  std::vector<NetCounter> out;
  for_each_line(text, [&](std::string_view line) {
    // Cut at the colon and not at blanks, so a count written directly after the colon is still
    // read.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = core::util::trim_view(line.substr(0, colon));
    // The two heading lines hold "|", never a name and a colon.
    if (name.empty() || name.find('|') != std::string_view::npos) return true;
    std::array<std::string_view, 9> words;
    if (words_of(line.substr(colon + 1), words) < 9) return true;
    // After the colon, word 0 is the bytes received and word 8 the bytes sent, past the eight
    // receive columns.
    out.push_back({std::string(name), u64_or_zero(words[0]), u64_or_zero(words[8])});
    return true;
  });
  return out;
}

std::vector<DiskCounter> parse_diskstats(std::string_view text) {
  std::vector<DiskCounter> out;
  // The names as views into `text`, searched in turn up to a few dozen
  // devices; an index (allocated) only past that.
  constexpr size_t kSearched = 64;
  std::array<std::string_view, kSearched> first;
  std::unordered_map<std::string_view, size_t> index;
  for_each_line(text, [&](std::string_view line) {
    std::array<std::string_view, 14> f;
    if (words_of(line, f) < 14) return true;
    DiskCounter d{std::string(f[2]), u64_or_zero(f[5]), u64_or_zero(f[9]), u64_or_zero(f[12])};
    // Stays at out.size() to mean "not seen yet"; a failed search of `first` ends at the same
    // value.
    size_t at = out.size();
    // With exactly 64 devices `first` still holds every name and the index is still empty, hence
    // <= here but < where names are added.
    if (out.size() <= kSearched) {
      at = static_cast<size_t>(std::find(first.begin(), first.begin() + out.size(), f[2]) - first.begin());
    } else if (auto it = index.find(f[2]); it != index.end()) {
      at = it->second;
    }
    if (at < out.size()) {
      // The replacement keeps the place of the earlier entry, so the positions stored in the index
      // stay valid.
      out[at] = std::move(d);
      return true;
    }
    if (out.size() < kSearched) {
      first[out.size()] = f[2];
    } else {
      // Runs once, for the 65th device: the names held so far move into the index, which from then
      // on covers all of them.
      if (index.empty())
        for (size_t k = 0; k < kSearched; ++k) index.emplace(first[k], k);
      index.emplace(f[2], out.size());
    }
    out.push_back(std::move(d));
    return true;
  });
  return out;
}

bool counted_disk(std::string_view name, const core::Host& host) {
  // The name is checked before it becomes part of a path below.
  if (!plain_name(name) || name.starts_with("loop") || name.starts_with("ram")) return false;
  std::error_code ec;
  // Partitions have no entry of their own directly in /sys/block, so "sda" passes and "sda1" does
  // not. With the error code, a failed lookup counts as absent instead of throwing.
  return fs::exists(host.path("/sys/block") / std::string(name), ec);
}

std::optional<uint64_t> package_throttle_count(KeptFiles& files) {
  auto text = files.trimmed("sys/devices/system/cpu/cpu0/thermal_throttle/package_throttle_count");
  return text ? parse_u64(*text) : std::nullopt;
}

std::optional<uint64_t> package_throttle_count(const core::Host& host) {
  KeptFiles files(host);
  return package_throttle_count(files);
}

}  // namespace metrics
