/*
 * Builds one list of adapter readings from two sources: attribute files in sysfs and the CSV that
 * nvidia-smi prints. The sysfs half goes through a KeptFiles, so a sampler that passes the same
 * one each time spares repeated opens; the overloads taking just a host make a temporary one and
 * close it on return. A figure that cannot be read or parsed stays absent, never zero, and becomes
 * null in the JSON. The halves are joined without merging, so an adapter known to both is listed
 * twice.
 */
#include "modules/metrics/gpu.hpp"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "core/util/numbers.hpp"

namespace metrics {
namespace fs = std::filesystem;
using core::util::parse_real;
using core::util::parse_u64;
using core::json;

namespace {

constexpr uint64_t kMiB = 1'048'576;

std::optional<uint64_t> read_u64(KeptFiles& files, const std::string& rel) {
  auto t = files.trimmed(rel);
  return t ? parse_u64(*t) : std::nullopt;
}

std::optional<uint64_t> mib_to_bytes(std::string_view field) {
  auto v = parse_u64(field);
  // The largest count accepted is UINT64_MAX / 1048576 = 17592186044415; one more would wrap in
  // the multiplication. A field of "8192" gives 8589934592 bytes.
  if (!v || *v > UINT64_MAX / kMiB) return std::nullopt;
  return *v * kMiB;
}

// Infinity and NaN have no form in JSON, so either counts as absent.
std::optional<double> finite_or_none(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::string driver_of(const fs::path& device) {
  std::error_code ec;
  // The link is read, not followed, and the last part of its target is the name:
  // "../../bus/pci/drivers/amdgpu" gives "amdgpu". Without the link the name is empty.
  fs::path target = fs::read_symlink(device / "driver", ec);
  if (ec) return "";
  // A target ending in "/" names its last folder all the same.
  if (!target.has_filename()) target = target.parent_path();
  return core::util::repair_utf8(target.filename().string());
}

}  // namespace

std::vector<GpuReading> drm_cards(KeptFiles& files) {
  std::vector<GpuReading> out;
  std::vector<std::string> names;
  if (!files.names("sys/class/drm", names)) return out;
  for (const std::string& name : names) {
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    const std::string card = "sys/class/drm/" + name;
    const std::string device = card + "/device";
    GpuReading r;
    r.card = core::util::repair_utf8(name);
    // `device` must stay relative: given an absolute right side, `/` would drop the root.
    r.driver = driver_of(files.root() / device);
    if (auto busy = files.trimmed(device + "/gpu_busy_percent")) {
      // Any number in the file shows support; a non-finite one still does, with the figure left
      // absent.
      if (auto v = parse_real(*busy)) {
        r.util_supported = true;
        r.util = finite_or_none(v);
      }
    }
    r.vram_used = read_u64(files, device + "/mem_info_vram_used");
    r.vram_total = read_u64(files, device + "/mem_info_vram_total");
    r.freq_mhz = read_u64(files, card + "/gt_cur_freq_mhz");
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<GpuReading> drm_cards(const core::Host& host) {
  KeptFiles files(host);
  return drm_cards(files);
}

std::vector<GpuReading> parse_nvidia_smi(std::string_view text) {
  std::vector<GpuReading> out;
  size_t start = 0;
  // `start` may equal the size, so a final line break is followed by one more, empty line; it
  // splits into a single field and is skipped below. Size + 1 ends the loop.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    std::vector<std::string_view> f;
    size_t from = 0;
    for (;;) {
      size_t comma = line.find(',', from);
      f.push_back(core::util::trim_view(line.substr(from, comma == std::string_view::npos ? std::string_view::npos
                                                                                         : comma - from)));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (f.size() != 5) continue;
    GpuReading r;
    r.nvidia = true;
    r.card = std::string(f[0]);
    r.driver = "nvidia";
    r.util = finite_or_none(parse_real(f[1]));
    r.vram_used = mib_to_bytes(f[2]);
    r.vram_total = mib_to_bytes(f[3]);
    r.temp = finite_or_none(parse_real(f[4]));
    r.util_supported = true;
    out.push_back(std::move(r));
  }
  return out;
}

bool nvidia_driver_loaded(KeptFiles& files) {
  return files.present("sys/module/nvidia") || files.present("proc/driver/nvidia");
}

bool nvidia_driver_loaded(const core::Host& host) {
  KeptFiles files(host);
  return nvidia_driver_loaded(files);
}

std::vector<GpuReading> gpu_stats(const core::Host& host, KeptFiles& files) {
  auto out = drm_cards(files);
  // nvidia-smi answers only through the driver: without it loaded, neither
  // the look-up along the tool folders nor the run is made.
  if (nvidia_driver_loaded(files) && host.has_tool("nvidia-smi")) {
    // The fields are queried in the order parse_nvidia_smi reads them, f[0] to f[4], and `nounits`
    // leaves bare numbers for it to parse, so both must change together. A failed run or a
    // non-zero exit leaves just the DRM cards.
    auto r = host.run("nvidia-smi",
                             {"--query-gpu=name,utilization.gpu,memory.used,memory.total,temperature.gpu",
                              "--format=csv,noheader,nounits"},
                             std::chrono::seconds(30));
    if (r && r->code == 0)
      for (auto& g : parse_nvidia_smi(r->out)) out.push_back(std::move(g));
  }
  return out;
}

std::vector<GpuReading> gpu_stats(const core::Host& host) {
  KeptFiles files(host);
  return gpu_stats(host, files);
}

json to_json(const GpuReading& r) {
  // An absent figure keeps its key, with null as the value.
  auto opt = [](const auto& v) { return v ? json(*v) : json(); };
  json j{{"card", r.card},          {"driver", r.driver},         {"util", opt(r.util)},
         {"vram_used", opt(r.vram_used)}, {"vram_total", opt(r.vram_total)}, {"util_supported", r.util_supported}};
  if (r.nvidia)
    j["temp"] = opt(r.temp);
  else
    j["freq_mhz"] = opt(r.freq_mhz);
  return j;
}

}  // namespace metrics
