#include "modules/metrics/sensors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"

namespace metrics {
namespace fs = std::filesystem;
using core::util::parse_real;
using core::util::parse_u64;
using core::util::round_to;
using core::json;

namespace {

struct Chip {
  std::string name;
  fs::path folder;
  std::vector<std::string> files;  // own files, listing order
};

// Every readable chip folder with its file names; nothing when the class
// folder is missing.
std::vector<Chip> chips(const core::Host& host) {
  std::vector<Chip> out;
  std::error_code ec;
  fs::directory_iterator it(host.path("/sys/class/hwmon"), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    Chip c;
    c.folder = it->path();
    c.name = core::util::read_trimmed(c.folder / "name").value_or("");
    std::error_code fec;
    fs::directory_iterator files(c.folder, fec);
    for (; !fec && files != end; files.increment(fec)) c.files.push_back(files->path().filename().string());
    out.push_back(std::move(c));
  }
  return out;
}

std::string label_of(const fs::path& folder, const std::string& prefix) {
  auto label = core::util::read_trimmed(folder / (prefix + "_label"));
  return label ? *label : prefix;
}

std::optional<double> read_real(const fs::path& p) {
  auto text = core::util::read_trimmed(p);
  return text ? parse_real(*text) : std::nullopt;
}

std::optional<double> limit(const fs::path& p) {
  auto v = read_real(p);
  if (!v || !std::isfinite(*v / 1000)) return std::nullopt;
  return *v / 1000;
}

json nullable(const std::optional<double>& v) { return v ? json(*v) : json(); }

}  // namespace

std::vector<TempReading> temperatures(const core::Host& host) {
  std::vector<TempReading> out;
  for (const Chip& c : chips(host)) {
    for (const std::string& file : c.files) {
      if (!file.starts_with("temp") || !file.ends_with("_input")) continue;
      std::string prefix = file.substr(0, file.size() - 6);
      auto v = read_real(c.folder / file);
      if (!v) continue;
      double t = *v / 1000;
      // NaN fails both tests; it is no reading either.
      if (!(t > -40 && t <= 150)) continue;
      out.push_back({c.name, label_of(c.folder, prefix), round_to(t, 1), limit(c.folder / (prefix + "_crit")),
                     limit(c.folder / (prefix + "_max"))});
    }
  }
  return out;
}

std::vector<FanReading> fans(const core::Host& host) {
  std::vector<FanReading> out;
  for (const Chip& c : chips(host)) {
    for (const std::string& file : c.files) {
      if (!file.starts_with("fan") || !file.ends_with("_input")) continue;
      std::string prefix = file.substr(0, file.size() - 6);
      auto text = core::util::read_trimmed(c.folder / file);
      uint64_t rpm = text ? parse_u64(*text).value_or(0) : 0;
      out.push_back({c.name, label_of(c.folder, prefix), rpm});
    }
  }
  return out;
}

std::optional<double> cpu_temperature(std::span<const TempReading> readings) {
  constexpr std::array<std::string_view, 5> kCpu = {"coretemp", "k10temp", "zenpower", "cpu_thermal", "x86_pkg_temp"};
  constexpr std::array<std::string_view, 2> kZone = {"acpitz", "thinkpad"};
  auto highest = [&](auto chips) -> std::optional<double> {
    std::optional<double> best;
    for (const auto& r : readings)
      if (std::find(chips.begin(), chips.end(), r.chip) != chips.end() && std::isfinite(r.celsius))
        if (!best || r.celsius > *best) best = r.celsius;
    return best;
  };
  if (auto t = highest(kCpu)) return t;
  return highest(kZone);
}

json to_json(const TempReading& r) {
  return json{{"chip", r.chip}, {"label", r.label}, {"celsius", r.celsius}, {"crit", nullable(r.crit)},
              {"max", nullable(r.max)}};
}

json to_json(const FanReading& r) { return json{{"chip", r.chip}, {"label", r.label}, {"rpm", r.rpm}}; }

}  // namespace metrics
