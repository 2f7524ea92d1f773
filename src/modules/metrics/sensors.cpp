/*
 * Reads temperature and fan inputs from the chips under /sys/class/hwmon and picks one CPU
 * temperature from the readings. chips() lists the folders and their files once per call, in
 * numeric order, and the readings come out in that order. The later reads consult this listing
 * before they open a file. An input, label or limit that cannot be read affects only its own
 * reading.
 */
#include "modules/metrics/sensors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/numbers.hpp"

namespace metrics {
namespace fs = std::filesystem;
using core::util::parse_real;
using core::util::parse_u64;
using core::util::round_to;
using core::json;

namespace {

// One hwmon folder as listed at the time of the call; a file may still vanish between the listing
// and the read, so the reads handle failure as well.
struct Chip {
  std::string name;
  std::string folder;              // relative to the root
  std::vector<std::string> files;  // own files, in the kernel's numbering
  bool has(std::string_view file) const { return std::find(files.begin(), files.end(), file) != files.end(); }
};

// "hwmon2" before "hwmon10", "temp2_input" before "temp10_input": the
// kernel's numbering, whatever order the file system lists them in.
bool numbered_before(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    // Runs of digits are compared as numbers without converting them, so a long run cannot
    // overflow. For "temp2_input" and "temp10_input" the runs are "2" and "10".
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // With leading zeros gone, the shorter run is the smaller number; runs of equal length order
      // correctly as text.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // Reached when one name has run out: the one with nothing left comes first. Equal names give
  // false, as std::sort requires of its comparison.
  return a.size() - i < b.size() - j;
}

// Every readable chip folder with its file names; nothing when the class
// folder is missing. A chip's own folder is listed afresh each time: it goes
// with its device, and another may come back under its name. Only files in
// its listing are read, so a missing label or limit costs no failed open.
std::vector<Chip> chips(KeptFiles& files) {
  std::vector<Chip> out;
  std::vector<std::string> names;
  if (!files.names("sys/class/hwmon", names)) return out;
  std::sort(names.begin(), names.end(), numbered_before);
  for (const std::string& name : names) {
    Chip c;
    c.folder = "sys/class/hwmon/" + name;
    files.names(c.folder, c.files, false);
    std::sort(c.files.begin(), c.files.end(), numbered_before);
    // A chip without a name file is still kept, and its inputs are still read.
    if (c.has("name")) c.name = files.trimmed(c.folder + "/name").value_or("");
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<double> read_real(KeptFiles& files, const Chip& c, const std::string& file) {
  if (!c.has(file)) return std::nullopt;
  auto text = files.trimmed(c.folder + "/" + file);
  return text ? parse_real(*text) : std::nullopt;
}

std::string label_of(KeptFiles& files, const Chip& c, const std::string& prefix) {
  const std::string file = prefix + "_label";
  // Without a label the prefix itself, such as "temp1", serves as one.
  if (!c.has(file)) return prefix;
  auto label = files.trimmed(c.folder + "/" + file);
  return label ? *label : prefix;
}

std::optional<double> limit(KeptFiles& files, const Chip& c, const std::string& file) {
  auto v = read_real(files, c, file);
  // Limits are in thousandths of a degree: 100000 is 100. One that is not finite is dropped here,
  // because nullable() writes its number unchecked.
  if (!v || !std::isfinite(*v / 1000)) return std::nullopt;
  return *v / 1000;
}

json nullable(const std::optional<double>& v) { return v ? json(*v) : json(); }

}  // namespace

std::vector<TempReading> temperatures(KeptFiles& files) {
  std::vector<TempReading> out;
  for (const Chip& c : chips(files)) {
    for (const std::string& file : c.files) {
      if (!file.starts_with("temp") || !file.ends_with("_input")) continue;
      // 6 is the length of "_input": "temp1_input" leaves "temp1", from which the names of the
      // label and limit files are built.
      std::string prefix = file.substr(0, file.size() - 6);
      auto v = read_real(files, c, file);
      if (!v) continue;
      // Thousandths of a degree again: 45678 becomes 45.678 and is stored as 45.7. The range test
      // below uses the value before rounding.
      double t = *v / 1000;
      // NaN fails both tests; it is no reading either.
      if (!(t > -40 && t <= 150)) continue;
      out.push_back({c.name, label_of(files, c, prefix), round_to(t, 1), limit(files, c, prefix + "_crit"),
                     limit(files, c, prefix + "_max")});
    }
  }
  return out;
}

std::vector<TempReading> temperatures(const core::Host& host) {
  KeptFiles files(host);
  return temperatures(files);
}

std::vector<FanReading> fans(const core::Host& host) {
  KeptFiles files(host);
  std::vector<FanReading> out;
  for (const Chip& c : chips(files)) {
    for (const std::string& file : c.files) {
      if (!file.starts_with("fan") || !file.ends_with("_input")) continue;
      std::string prefix = file.substr(0, file.size() - 6);
      auto text = files.trimmed(c.folder + "/" + file);
      // A fan that cannot be read stays in the list with 0 rpm, unlike a temperature, which is
      // left out.
      uint64_t rpm = text ? parse_u64(*text).value_or(0) : 0;
      out.push_back({c.name, label_of(files, c, prefix), rpm});
    }
  }
  return out;
}

std::optional<double> cpu_temperature(std::span<const TempReading> readings) {
  constexpr std::array<std::string_view, 5> kCpu = {"coretemp", "k10temp", "zenpower", "cpu_thermal", "x86_pkg_temp"};
  constexpr std::array<std::string_view, 2> kZone = {"acpitz", "thinkpad"};
  // Generic because the two lists are arrays of different sizes and so different types. Gives the
  // hottest finite reading among the named chips, or nothing if there is none.
  auto highest = [&](auto chips) -> std::optional<double> {
    std::optional<double> best;
    for (const auto& r : readings)
      if (std::find(chips.begin(), chips.end(), r.chip) != chips.end() && std::isfinite(r.celsius))
        if (!best || r.celsius > *best) best = r.celsius;
    return best;
  };
  // CPU chips win whatever the values: coretemp at 50 is taken over acpitz at 70. The second list
  // counts only when the first gives nothing.
  if (auto t = highest(kCpu)) return t;
  return highest(kZone);
}

json to_json(const TempReading& r) {
  // celsius is written directly, since temperatures() lets no NaN or infinity through its range
  // test.
  return json{{"chip", r.chip}, {"label", r.label}, {"celsius", r.celsius}, {"crit", nullable(r.crit)},
              {"max", nullable(r.max)}};
}

json to_json(const FanReading& r) { return json{{"chip", r.chip}, {"label", r.label}, {"rpm", r.rpm}}; }

}  // namespace metrics
