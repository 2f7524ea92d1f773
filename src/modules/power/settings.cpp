/*
 * Maps short ids to GNOME settings keys, decides which new values a type admits, and builds the
 * power settings reply. For the reply each listed id is looked up in the table and read through
 * gsettings; logind's answers come through busctl, and the rest from files under /proc, /sys and
 * /etc. The tools run one after another. A tool or text file that gives nothing becomes null in
 * its own field, and the reply as a whole is still ok.
 */
#include "modules/power/settings.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "core/util/text.hpp"
#include "modules/metrics/live.hpp"

namespace power {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr auto kToolTimeout = std::chrono::seconds(30);
// Seven days in seconds. The bound goes by type, so it holds for every "uint32" and "int" setting,
// also those that are not durations.
constexpr uint64_t kOneWeek = 604'800;

struct Setting {
  std::string_view id;
  GsettingsKey key;
};

constexpr std::string_view kSession = "org.gnome.desktop.session";
constexpr std::string_view kPower = "org.gnome.settings-daemon.plugins.power";
constexpr std::string_view kInterface = "org.gnome.desktop.interface";
constexpr std::string_view kScreensaver = "org.gnome.desktop.screensaver";
constexpr std::string_view kColor = "org.gnome.settings-daemon.plugins.color";
constexpr std::string_view kPrivacy = "org.gnome.desktop.privacy";

// The third word of a key is a type that value_fits knows; under an unknown type every value would
// be refused. The size must grow with each row added: too small does not compile, too large leaves
// a row with an empty id that a lookup of "" would match.
constexpr std::array<Setting, 24> kSettings = {{
    {"idle-delay", {kSession, "idle-delay", "uint32"}},
    {"screen-blank-dim", {kPower, "idle-dim", "bool"}},
    {"sleep-ac-timeout", {kPower, "sleep-inactive-ac-timeout", "int"}},
    {"sleep-ac-type", {kPower, "sleep-inactive-ac-type", "sleep-type"}},
    {"sleep-battery-timeout", {kPower, "sleep-inactive-battery-timeout", "int"}},
    {"sleep-battery-type", {kPower, "sleep-inactive-battery-type", "sleep-type"}},
    {"power-saver-low-battery", {kPower, "power-saver-profile-on-low-battery", "bool"}},
    {"power-button", {kPower, "power-button-action", "button"}},
    {"show-battery-percent", {kInterface, "show-battery-percentage", "bool"}},
    {"lock-enabled", {kScreensaver, "lock-enabled", "bool"}},
    {"lock-delay", {kScreensaver, "lock-delay", "uint32"}},
    {"text-scaling", {kInterface, "text-scaling-factor", "double"}},
    {"night-light", {kColor, "night-light-enabled", "bool"}},
    {"night-light-temp", {kColor, "night-light-temperature", "uint32"}},
    {"night-light-auto", {kColor, "night-light-schedule-automatic", "bool"}},
    {"lock-notifications", {"org.gnome.desktop.notifications", "show-in-lock-screen", "bool"}},
    {"location", {"org.gnome.system.location", "enabled", "bool"}},
    {"usage-stats", {kPrivacy, "send-software-usage-stats", "bool"}},
    {"report-problems", {kPrivacy, "report-technical-problems", "bool"}},
    {"temp-auto", {kPrivacy, "remove-old-temp-files", "bool"}},
    {"trash-auto", {kPrivacy, "remove-old-trash-files", "bool"}},
    {"recent-files", {kPrivacy, "remember-recent-files", "bool"}},
    {"disable-camera", {kPrivacy, "disable-camera", "bool"}},
    {"disable-microphone", {kPrivacy, "disable-microphone", "bool"}},
}};

// The part of the table that the query reads, in reply order. An id listed here but absent from
// the table is skipped without an error, so both have to change together.
constexpr std::array<std::string_view, 11> kPowerIds = {
    "idle-delay",         "screen-blank-dim",        "sleep-ac-timeout", "sleep-ac-type",
    "sleep-battery-timeout", "sleep-battery-type", "power-saver-low-battery", "power-button",
    "show-battery-percent", "lock-enabled",          "lock-delay"};

// Values pass in the quoted form that gsettings prints or, for some, as bare words. Here 'logout'
// and 'interactive' pass only with their quotes.
constexpr std::array<std::string_view, 8> kSleepTypes = {"'suspend'", "'hibernate'", "'nothing'", "'logout'",
                                                         "'interactive'", "suspend", "hibernate", "nothing"};
constexpr std::array<std::string_view, 8> kButtons = {"'suspend'", "'hibernate'", "'nothing'", "'interactive'",
                                                      "suspend", "hibernate", "nothing", "interactive"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view v) {
  for (auto x : list)
    if (x == v) return true;
  return false;
}

// Decimal digits after an optional sign; a signed value within int32.
std::optional<int64_t> parse_int32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // One sign has been taken off already; a plus left over, as in "-+5", is refused before the
  // unsigned parser sees it.
  if (s.empty() || s[0] == '+') return std::nullopt;
  auto mag = core::util::parse_u64(s);
  // The negative side reaches one further: -2147483648 passes and 2147483648 does not.
  if (!mag || *mag > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0))
    return std::nullopt;
  return negative ? -static_cast<int64_t>(*mag) : static_cast<int64_t>(*mag);
}

// The ranges are narrower than the type names suggest, and their limits are included. "604800"
// passes as "uint32" or "int" and "604801" fails; "-1" parses as an "int" but is refused for being
// below 0; a "double" must lie between 0.5 and 3.0. A type not named here admits nothing.
bool value_fits(std::string_view type, std::string_view v) {
  if (type == "bool") return v == "true" || v == "false";
  if (type == "uint32") {
    auto n = core::util::parse_u64(v);
    return n && *n <= kOneWeek;
  }
  if (type == "int") {
    auto n = parse_int32(v);
    return n && *n >= 0 && *n <= static_cast<int64_t>(kOneWeek);
  }
  if (type == "double") {
    auto d = core::util::parse_finite(v);
    return d && *d >= 0.5 && *d <= 3.0;
  }
  if (type == "sleep-type") return listed(kSleepTypes, v);
  if (type == "button") return listed(kButtons, v);
  return false;
}

// Takes off double quotes only, however many there are at either end; single quotes stay. A text
// of nothing but quotes ends up empty.
std::string_view strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

std::optional<GsettingsKey> gsettings_key(std::string_view id) {
  for (const auto& s : kSettings)
    if (s.id == id) return s.key;
  return std::nullopt;
}

std::span<const std::string_view> power_setting_ids() { return kPowerIds; }

core::AppResult<void> validate_setting_value(std::string_view type, std::string_view value) {
  if (value_fits(type, value)) return {};
  // The value is the caller's: a megabyte of it has no place in an error.
  return core::AppError::invalid(
      fmt::format("Invalid value {} for {}", core::exec::truncate(core::util::repair_utf8(value), 200), type));
}

std::string logind_property_value(std::string_view out) {
  auto t = core::util::trim_view(out);
  // Only the first blank separates the type from the value, so a value that holds blanks itself
  // stays whole.
  auto space = t.find(' ');
  if (space == std::string_view::npos) return "";
  return std::string(strip_quotes(t.substr(space + 1)));
}

std::string logind_call_value(std::string_view out) {
  // Unlike the property form, an answer without the type prefix is kept: a bare yes gives "yes"
  // here, where logind_property_value would give "".
  auto t = core::util::trim_view(out);
  while (t.starts_with("s ")) t.remove_prefix(2);
  return std::string(strip_quotes(t));
}

namespace {
// Service, object path and interface, in the order busctl takes them before the member's name.
constexpr const char* kLogind[] = {"org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager"};

// Both verbs take the same arguments, so one helper serves them. A non-zero exit counts as no
// answer, like a tool that did not run, so the callers never parse the output of a failed call.
std::optional<std::string> busctl(const core::Host& host, const char* verb, const std::string& name) {
  auto out = host.run("busctl", {verb, kLogind[0], kLogind[1], kLogind[2], name}, kToolTimeout);
  if (!out || out->code != 0) return std::nullopt;
  return std::move(out->out);
}
}  // namespace

std::optional<std::string> logind_property(const core::Host& host, const std::string& property) {
  auto out = busctl(host, "get-property", property);
  return out ? std::optional(logind_property_value(*out)) : std::nullopt;
}

std::optional<std::string> logind_call(const core::Host& host, const std::string& method) {
  auto out = busctl(host, "call", method);
  return out ? std::optional(logind_call_value(*out)) : std::nullopt;
}

uint64_t swap_bytes_of(std::string_view proc_swaps) {
  auto lines = core::util::split_lines(proc_swaps);
  uint64_t kib = 0;
  // Starts at 1 to pass over the header; empty text leaves the loop unentered and the sum 0.
  for (size_t i = 1; i < lines.size(); ++i) {
    auto words = core::util::split_words(lines[i]);
    // The third column is the size in KiB: "/swapfile file 2097148 0 -2" adds 2097148, which alone
    // comes to 2147479552 bytes.
    if (words.size() < 3 || words[2].starts_with('+')) continue;
    auto n = core::util::parse_u64(words[2]);
    if (!n) continue;
    // Compares with the room left, because kib + *n could already have wrapped round. The
    // conversion to bytes below is guarded in the same way by dividing the limit.
    kib = *n > UINT64_MAX - kib ? UINT64_MAX : kib + *n;
  }
  return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024;
}

core::Envelope settings_with_sample(const core::Host& host, const json& metrics_sample) {
  json gnome = json::array();
  for (auto id : kPowerIds) {
    auto k = gsettings_key(id);
    if (!k) continue;
    json value = nullptr;
    auto out = host.run("gsettings", {"get", std::string(k->schema), std::string(k->key)}, kToolTimeout);
    // Kept as the text gsettings prints, such as "uint32 300" with its type word, and not
    // converted by the setting's type. It stays null when the tool fails.
    if (out && out->code == 0) value = core::util::trim(out->out);
    gnome.push_back(json{{"id", id}, {"schema", k->schema}, {"key", k->key}, {"type", k->type}, {"value", value}});
  }

  const uint64_t swap = swap_bytes_of(core::util::read_file(host.path("/proc/swaps")).value_or(""));
  uint64_t ram = 0;
  if (metrics_sample.is_object())
    if (auto it = metrics_sample.find("mem_total"); it != metrics_sample.end() && it->is_number_unsigned())
      ram = it->get<uint64_t>();
  // Only the presence of "resume=" counts further down; the device it names is not looked at.
  const std::string cmdline = core::util::read_file(host.path("/proc/cmdline")).value_or("");
  json mem_sleep = text_or_null(core::util::read_trimmed(host.path("/sys/power/mem_sleep")));

  json data = json::object();
  data["gnome"] = std::move(gnome);
  // Each of these six answers starts a busctl of its own, after the eleven gsettings runs above.
  // Every run has its own kToolTimeout, so the limits add up when the tools hang.
  data["lid_switch"] = text_or_null(logind_property(host, "HandleLidSwitch"));
  data["lid_switch_ac"] = text_or_null(logind_property(host, "HandleLidSwitchExternalPower"));
  data["lid_switch_docked"] = text_or_null(logind_property(host, "HandleLidSwitchDocked"));
  data["can_suspend"] = text_or_null(logind_call(host, "CanSuspend"));
  data["can_hibernate"] = text_or_null(logind_call(host, "CanHibernate"));
  data["can_hybrid_sleep"] = text_or_null(logind_call(host, "CanHybridSleep"));
  data["mem_sleep"] = std::move(mem_sleep);
  data["hibernate"] = json{
      {"swap_bytes", swap},
      {"ram_bytes", ram},
      {"swap_large_enough", swap >= ram},
      {"resume_configured", cmdline.find("resume=") != std::string::npos},
      {"note",
       "Ubuntu disables hibernate in the GNOME UI by default. It needs swap \u2265 RAM and a resume= kernel parameter; "
       "Secure Boot lockdown can block it."},
  };
  // The drop-in's own text, up to 1 MiB, beside logind's answers above; the two can differ while
  // logind has not loaded the file. Its bytes are repaired because the JSON library by default
  // throws on invalid UTF-8 when it writes a string.
  auto dropin = core::util::read_regular_file(host.path("/etc/systemd/logind.conf.d/zorq-lid.conf"), 1 << 20);
  data["zorq_lid_dropin"] = dropin ? json(core::util::repair_utf8(std::move(*dropin))) : json(nullptr);
  return core::envelope::ok(std::move(data));
}

core::Envelope settings(const core::Host& host) { return settings_with_sample(host, metrics::current(host)); }

}  // namespace power
