/*
 * Collects the machine's self-update settings into one JSON object. policy_data reads each
 * configuration file through host.path and hands its text to one of three parsers that touch
 * nothing but their argument, while the timers and the notifier interval come from running
 * systemctl and gsettings. A source that cannot be read leaves its own field null, empty or an
 * empty array and does not stop the others, so policy wraps the result as ok without looking for
 * errors.
 */
#include "modules/updates/policy.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace updates {
namespace fs = std::filesystem;
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

// The bytes are repaired because the text ends up in JSON, and nlohmann's default dump throws on
// invalid UTF-8.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = core::util::read_regular_file(p, 16u << 20);
  if (!bytes) return std::nullopt;
  return core::util::repair_utf8(std::move(*bytes));
}

core::json null_or(std::optional<std::string> v) { return v ? core::json(std::move(*v)) : core::json(nullptr); }

// Hands on systemctl's Key=Value lines unparsed. A run that fails or exits non-zero gives an empty
// string, not null.
std::string timer_state(const core::Host& host, const char* timer) {
  auto r = host.run("systemctl",
                    {"show", "-p", "NextElapseUSecRealtime", "-p", "LastTriggerUSec", "-p", "ActiveState", timer},
                    kToolTimeout);
  return r && r->code == 0 ? std::move(r->out) : std::string();
}

}  // namespace

// For a line ending in Update-Package-Lists "1"; the text after the first quote is 1"; and cutting
// at the next quote leaves 1. Without a closing quote the rest of the line is returned. The first
// line holding the key decides, even if a later one has a value.
std::optional<std::string> periodic_value(std::string_view text, std::string_view key) {
  for (auto line : core::util::split_lines(text)) {
    if (line.find(key) == std::string_view::npos) continue;
    size_t open = line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(open + 1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::nullopt;
}

core::json allowed_origins(std::string_view text) {
  core::json out = core::json::array();
  for (auto raw : core::util::split_lines(text)) {
    std::string_view line = core::util::trim_view(raw);
    // Comment lines and the braces around the list do not begin with a quote, so they drop out
    // here. Semicolons must then go before the closing quote, which they hide from the back()
    // test.
    if (line.empty() || line.front() != '"') continue;
    if (line.find("${distro_id}") == std::string_view::npos && line.find(':') == std::string_view::npos) continue;
    while (!line.empty() && line.back() == ';') line.remove_suffix(1);
    while (!line.empty() && line.front() == '"') line.remove_prefix(1);
    while (!line.empty() && line.back() == '"') line.remove_suffix(1);
    out.push_back(std::string(line));
  }
  return out;
}

std::optional<std::string> release_prompt(std::string_view text) {
  // An indented or commented-out line does not match. "Prompt=lts" gives "lts", and a bare
  // "Prompt=" gives an empty string, which is different from nothing.
  for (auto line : core::util::split_lines(text))
    if (line.starts_with("Prompt=")) return std::string(line.substr(7));
  return std::nullopt;
}

core::json policy_data(const core::Host& host) {
  const std::string auto_upgrades = read_text(host.path("/etc/apt/apt.conf.d/20auto-upgrades")).value_or("");
  const std::string unattended = read_text(host.path("/etc/apt/apt.conf.d/50unattended-upgrades")).value_or("");
  // Stays null unless gsettings succeeds; otherwise it holds the trimmed output as a string, not a
  // number.
  core::json notifier = nullptr;
  if (auto r =
          host.run("gsettings", {"get", "com.ubuntu.update-notifier", "regular-auto-launch-interval"}, kToolTimeout);
      r && r->code == 0)
    notifier = core::util::trim(r->out);
  std::optional<std::string> prompt;
  if (auto text = read_text(host.path("/etc/update-manager/release-upgrades"))) prompt = release_prompt(*text);
  return {{"update_lists_days", null_or(periodic_value(auto_upgrades, "Update-Package-Lists"))},
          {"download_days", null_or(periodic_value(auto_upgrades, "Download-Upgradeable-Packages"))},
          {"unattended_days", null_or(periodic_value(auto_upgrades, "Unattended-Upgrade"))},
          {"unattended_installed", host.has_tool("unattended-upgrade")},
          {"allowed_origins", allowed_origins(unattended)},
          {"apt_daily", timer_state(host, "apt-daily.timer")},
          {"apt_daily_upgrade", timer_state(host, "apt-daily-upgrade.timer")},
          {"custom_schedule",
           null_or(read_text(host.path("/etc/systemd/system/apt-daily-upgrade.timer.d/zorq-schedule.conf")))},
          {"notifier_interval_days", std::move(notifier)},
          {"release_upgrade_prompt", null_or(std::move(prompt))}};
}

core::Envelope policy(const core::Host& host) { return modules::ok(policy_data(host)); }

}  // namespace updates
