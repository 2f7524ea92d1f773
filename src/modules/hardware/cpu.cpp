/*
 * Puts together the processor report from lscpu's JSON, /proc/cpuinfo, sysfs files and a metrics
 * sample. The entry point runs lscpu and takes the sample, then hands both to the report builder,
 * which reads the remaining files itself. A source that is missing leaves null, an empty object or
 * an empty array under its key, and the reply is still ok.
 */
#include "modules/hardware/cpu.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/metrics/live.hpp"

namespace hardware {

namespace fs = std::filesystem;

namespace {
core::json text_or_null(const std::optional<std::string>& v) { return v ? core::json(*v) : core::json(nullptr); }

// Lets the caller pass any JSON value as the sample: one that is not an object, or lacks the key,
// gives null.
core::json member_or_null(const core::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? core::json(nullptr) : *it;
}
}  // namespace

core::json parse_lscpu(const core::json& value) {
  core::json out = core::json::object();
  if (!value.is_object()) return out;
  auto list = value.find("lscpu");
  if (list == value.end() || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    auto field = e.find("field");
    auto data = e.find("data");
    // Both types are checked before get_ref below, which throws when the value is not a string.
    if (field == e.end() || data == e.end() || !field->is_string() || !data->is_string()) continue;
    std::string_view key = field->get_ref<const std::string&>();
    while (key.ends_with(':')) key.remove_suffix(1);
    // "Model name:" is stored as "Model name". When a field name occurs twice, the later entry
    // replaces the earlier one.
    out[std::string(key)] = *data;
  }
  return out;
}

// The result is a view into the caller's text and is not trimmed, so that text must stay alive
// while it is used. From "flags : fpu vme" the prefix "flags" gives " fpu vme".
std::optional<std::string_view> cpuinfo_value(std::string_view cpuinfo, std::string_view prefix) {
  for (std::string_view line : core::util::split_lines(cpuinfo)) {
    if (!line.starts_with(prefix)) continue;
    size_t colon = line.find(':');
    // The first line with the prefix decides: if it has no colon the search ends, and later lines
    // are not tried.
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    return rest.substr(0, rest.find(':'));
  }
  return std::nullopt;
}

core::json cpuinfo_summary(std::string_view cpuinfo) {
  std::string repaired;
  // The view is pointed at the repaired copy, which is declared outside the branch so that it
  // lives as long as the views cut from it below.
  if (!core::util::is_valid_utf8(cpuinfo)) cpuinfo = repaired = core::util::repair_utf8(cpuinfo);
  std::vector<std::string_view> flags;
  // Only the first matching line is read, so flag_count is the number of flags of one processor,
  // not a sum over all of them.
  if (auto v = cpuinfo_value(cpuinfo, "flags")) flags = core::util::split_words(*v);
  core::json features = core::json::array();
  // Whole words are compared, so "avx2" alone does not count as "avx". Looping over the fixed list
  // gives its order, not the order of the flags line.
  for (std::string_view name : cpu_feature_flags)
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) features.push_back(name);
  core::json microcode = nullptr;
  if (auto v = cpuinfo_value(cpuinfo, "microcode")) microcode = core::util::trim(*v);
  return {{"features", std::move(features)}, {"flag_count", flags.size()}, {"microcode", std::move(microcode)}};
}

core::json cpu_vulnerabilities(const core::Host& host) {
  core::json out = core::json::array();
  std::error_code ec;
  fs::directory_iterator it(host.path("/sys/devices/system/cpu/vulnerabilities"), ec), end;
  // A folder that can't be opened sets ec, so the loop is skipped and the array stays empty; an
  // error while advancing ends it with the entries found so far.
  for (; !ec && it != end; it.increment(ec))
    out.push_back({{"name", core::util::repair_utf8(it->path().filename().native())},
                   {"status", text_or_null(core::util::read_trimmed(it->path()))}});
  return out;
}

core::json cpu_report(const core::Host& host, const core::json& lscpu, const core::json& sample) {
  std::string cpuinfo = core::util::read_file(host.path("/proc/cpuinfo")).value_or("");
  // The summary's object is the base of the reply, and the other keys are added to it.
  core::json out = cpuinfo_summary(cpuinfo);
  const fs::path freq = host.path("/sys/devices/system/cpu/cpu0/cpufreq");
  out["driver"] = text_or_null(core::util::read_trimmed(freq / "scaling_driver"));
  out["governor"] = text_or_null(core::util::read_trimmed(freq / "scaling_governor"));
  out["min_khz"] = text_or_null(core::util::read_trimmed(freq / "cpuinfo_min_freq"));
  out["max_khz"] = text_or_null(core::util::read_trimmed(freq / "cpuinfo_max_freq"));
  out["freq_mhz"] = member_or_null(sample, "freq_mhz");
  out["per_core"] = member_or_null(sample, "per_core");
  out["lscpu"] = parse_lscpu(lscpu);
  out["vulnerabilities"] = cpu_vulnerabilities(host);
  return out;
}

core::Envelope cpu(const core::Host& host) {
  auto lscpu = host.run_json("lscpu", {"-J"});
  // When lscpu gives no result, null is passed on and parse_lscpu turns it into an empty object.
  core::json parsed = lscpu ? std::move(*lscpu) : core::json(nullptr);
  return core::envelope::ok(cpu_report(host, parsed, metrics::current(host)));
}

}  // namespace hardware
