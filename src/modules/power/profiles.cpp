/*
 * Builds one reply from the output of powerprofilesctl, the throttling figures of the performance
 * module and a few sysfs files. Without the tool the reply is "missing" and nothing else is read.
 * Once the tool is there, a source that fails leaves its own fields null or empty and the reply is
 * still ok. The list output is fetched once and serves the names, the degraded line and the raw
 * text.
 */
#include "modules/power/profiles.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/performance/analysis.hpp"

namespace power {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr auto kToolTimeout = std::chrono::seconds(30);

json text_or_null(const fs::path& file) {
  auto t = core::util::read_trimmed(file);
  return t ? json(*t) : json(nullptr);
}

json member_or_null(const json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  return it == data.end() ? json(nullptr) : *it;
}
}  // namespace

std::optional<std::string> profile_name_of_line(std::string_view line) {
  // Trimmed before and after the star: " * balanced:" becomes "* balanced:", then " balanced:",
  // then "balanced:", and the colon is cut last.
  auto t = core::util::trim_view(line);
  while (t.starts_with('*')) t.remove_prefix(1);
  t = core::util::trim_view(t);
  if (!t.ends_with(':')) return std::nullopt;
  return std::string(t.substr(0, t.size() - 1));
}

std::vector<std::string> profile_names(std::string_view list_text) {
  std::vector<std::string> out;
  for (auto line : core::util::split_lines(list_text))
    if (auto name = profile_name_of_line(line)) out.push_back(std::move(*name));
  return out;
}

std::optional<std::string> degraded_line(std::string_view list_text) {
  for (auto line : core::util::split_lines(list_text)) {
    if (line.find("Degraded") == std::string_view::npos) continue;
    auto t = core::util::trim_view(line);
    auto colon = t.find(':');
    // The search ends at the first matching line whether it says "no" or not; any other text after
    // the colon returns the whole line.
    if (colon != std::string_view::npos && core::util::trim_view(t.substr(colon + 1)) == "no") return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

core::Envelope profiles(const core::Host& host) {
  if (!host.has_tool("powerprofilesctl")) return core::envelope::missing("powerprofilesctl");
  auto stdout_of = [&host](const char* arg) {
    auto out = host.run("powerprofilesctl", {arg}, kToolTimeout);
    // A failed run gives empty text, so "active" is then "" and not null, and an empty list
    // declares no profiles.
    return out && out->code == 0 ? std::move(out->out) : std::string();
  };
  std::string active = core::util::trim(stdout_of("get"));
  std::string list = stdout_of("list");
  auto degraded = degraded_line(list);

  json throttling = performance::throttling(host).value;
  json data_of_throttling = throttling.is_object() && throttling.contains("data") ? throttling["data"] : json();
  const fs::path cpufreq = host.path("/sys/devices/system/cpu/cpu0/cpufreq");
  const fs::path acpi = host.path("/sys/firmware/acpi");
  // Braced entries are evaluated in order, so "available" must stay above "raw", which moves the
  // list away.
  return core::envelope::ok(json{
      {"active", std::move(active)},
      {"available", profile_names(list)},
      {"degraded", degraded ? json(*degraded) : json(nullptr)},
      {"raw", std::move(list)},
      {"cpu_driver", text_or_null(cpufreq / "scaling_driver")},
      {"governor", text_or_null(cpufreq / "scaling_governor")},
      {"epp", text_or_null(cpufreq / "energy_performance_preference")},
      {"epp_available", text_or_null(cpufreq / "energy_performance_available_preferences")},
      {"pstate", member_or_null(data_of_throttling, "pstate")},
      {"no_turbo", member_or_null(data_of_throttling, "no_turbo")},
      {"platform_profile", text_or_null(acpi / "platform_profile")},
      {"platform_profile_choices", text_or_null(acpi / "platform_profile_choices")},
  });
}

}  // namespace power
