/*
 * Builds two replies from readings made elsewhere: the likely power consumers and a short list of
 * advice. consumers and recommendations gather the envelopes, and the _from functions turn them
 * into the answer without touching the host. They walk the JSON through at(), which yields null
 * for a missing member, so an absent or oddly shaped reading drops its rule or becomes null
 * instead of failing the reply.
 */
#include "modules/power/advice.hpp"

#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/power/battery.hpp"
#include "modules/power/profiles.hpp"
#include "modules/power/settings.hpp"
#include "modules/processes/top.hpp"

namespace power {
namespace fs = std::filesystem;
using core::json;

namespace {

constexpr std::string_view kConsumersReason =
    "Per-process power draw is not measured by Linux without powertop/RAPL access; CPU-heavy and wake-up-heavy "
    "processes are shown as the likely consumers.";

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A member of an object, or null.
const json& at(const json& v, std::string_view key) {
  // Static because a reference to it is returned. Otherwise the result points into v, which must
  // outlive it.
  static const json null_value;
  if (!v.is_object()) return null_value;
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

const json& first_battery(const json& battery_envelope) {
  static const json null_value;
  const json& list = at(at(battery_envelope, "data"), "batteries");
  if (!list.is_array() || list.empty()) return null_value;
  return list.front();
}

std::optional<double> finite_number(const json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

}  // namespace

// Sums the run of numeric fields after the label and keeps rows above the limit. For example, "16:
// 600000 500000 IO-APIC i801" sums to 1100000 and is kept with source "i801".
std::vector<InterruptRow> busy_interrupts(std::string_view text) {
  std::vector<InterruptRow> out;
  auto lines = core::util::split_lines(text);
  for (size_t i = 1; i < lines.size(); ++i) {
    auto fields = core::util::split_words(lines[i]);
    if (fields.empty()) continue;
    uint64_t sum = 0;
    // The first field that is not all digits ends the counters, so digits later in the description
    // are not added.
    for (size_t f = 1; f < fields.size() && all_digits(fields[f]); ++f) {
      auto n = core::util::parse_u64(fields[f]);
      if (!n) continue;  // past 2^64: not a counter this sum can take
      // Compares with the room left before adding, so the sum stops at the maximum instead of
      // wrapping to a small number.
      sum = *n > UINT64_MAX - sum ? UINT64_MAX : sum + *n;
    }
    if (sum <= 1'000'000) continue;
    out.push_back({core::util::repair_utf8(fields.front()), sum, core::util::repair_utf8(fields.back())});
  }
  return out;
}

core::Envelope consumers_from(const json& battery, const json& top, std::string_view interrupts,
                              bool powertop_installed) {
  const json& cpu = at(at(top, "data"), "cpu");
  json irqs = json::array();
  for (const auto& r : busy_interrupts(interrupts))
    irqs.push_back(json{{"irq", r.irq}, {"count", r.count}, {"source", r.source}});
  const json& power = at(first_battery(battery), "power_w");
  // Partial even when all sources were read, because the ranking is by CPU use and not by measured
  // power.
  return core::envelope::avail(core::envelope::Status::Partial, kConsumersReason,
                               json{{"system_power_w", finite_number(power) ? power : json(nullptr)},
                                    {"top_cpu", cpu.is_array() ? cpu : json(nullptr)},
                                    {"interrupt_sources", std::move(irqs)},
                                    {"powertop_installed", powertop_installed}});
}

core::Envelope consumers(const core::Host& host) {
  json top = processes::top(host).value;
  std::string interrupts = core::util::read_file(host.path("/proc/interrupts")).value_or("");
  // Qualified because the variable being declared hides the function of the same name.
  json battery = power::battery(host).value;
  return consumers_from(battery, top, interrupts, host.has_tool("powertop"));
}

// Applies the rules independently, so several can fire at once, and their order here is the order
// of the list.
json recommendations_from(const json& battery_env, const json& profiles_env, const json& settings_env,
                          const json& top_env) {
  json out = json::array();
  auto add = [&](const char* severity, std::string text) {
    out.push_back(json{{"severity", severity}, {"text", std::move(text)}});
  };
  const json& battery = first_battery(battery_env);

  // A health of 72.4 prints as 72. The lower clamp keeps a huge negative reading within the range
  // of long long, where the cast would otherwise be undefined.
  if (auto h = finite_number(at(battery, "health_pct")); h && *h < 80)
    add("warning", fmt::format("Battery holds {}% of its design capacity; consider replacement if runtime is "
                               "insufficient.",
                               static_cast<long long>(std::nearbyint(std::max(*h, -1e15)))));

  const json& active = at(at(profiles_env, "data"), "active");
  // Compared with false and not negated, so an unknown mains state, which is null, gives no
  // advice.
  if (active.is_string() && active == "performance" && at(at(battery_env, "data"), "on_ac") == false)
    add("info", "Performance profile on battery drains it faster; switch to Balanced or Power Saver.");

  const json& gnome = at(at(settings_env, "data"), "gnome");
  if (gnome.is_array()) {
    for (const auto& row : gnome) {
      if (at(row, "id") != "idle-delay") continue;
      const json& value = at(row, "value");
      if (value.is_string()) {
        // gsettings prints this key with its type, as in "uint32 300", so the prefix is removed
        // before parsing.
        std::string_view v = value.get_ref<const std::string&>();
        while (v.starts_with("uint32 ")) v.remove_prefix(7);
        auto n = core::util::parse_u64(v);
        // 0 means the screen never blanks. 900 seconds gives no advice, 901 does.
        if (n && *n <= UINT32_MAX && (*n == 0 || *n > 900))
          add("info", "Screen blank delay is long or disabled; a shorter delay saves power.");
      }
      // The first idle-delay row decides, even when its value could not be used.
      break;
    }
  }

  const json& cpu = at(at(top_env, "data"), "cpu");
  if (cpu.is_array() && !cpu.empty()) {
    // Only the first row is looked at, so the advice names at most one process.
    const json& row = cpu.front();
    const json& share = at(row, "cpu");
    if (auto c = finite_number(share); c && *c > 20) {
      const json& name = at(row, "name");
      add("info", fmt::format("{} is using {}% CPU, which increases power draw.",
                              name.is_string() ? name.get<std::string>() : std::string(), share.dump()));
    }
  }

  const json& status = at(at(battery_env, "_availability"), "status");
  // Without a battery the threshold also reads as null. The status test keeps that case, which
  // battery() answers as Unsupported, from getting this advice.
  if (at(battery, "charge_stop_threshold").is_null() && status == "available")
    add("info",
        "This battery driver does not expose charge thresholds; long-term lifespan can't be extended by limiting "
        "charge here.");
  return out;
}

core::Envelope recommendations(const core::Host& host) {
  json b = battery(host).value;
  json p = profiles(host).value;
  json st = settings(host).value;
  json t = processes::top(host).value;
  return core::envelope::ok(recommendations_from(b, p, st, t));
}

}  // namespace power
