/*
 * Computes a weighted security score from separate checks. score_sources collects the readers'
 * answers from the host, and score_data turns them into rows through add_check without reading the
 * host itself. Each row results in pass, fail or unknown, and the two weight sums are then taken
 * from the finished rows. Unknown rows stay in the list but count in neither sum, so a fact that
 * cannot be read does not lower the score.
 */
#include "features/posture/score.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/tool_failure.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/plural.hpp"
#include "core/util/text.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/listening.hpp"
#include "modules/security/permissions.hpp"
#include "modules/security/ssh.hpp"
#include "modules/storage/encryption.hpp"
#include "modules/updates/counts.hpp"

namespace posture {
using security::listening;
using security::permission_audit;
using security::ssh;
using security::ufw_enabled_in_config;

namespace fs = std::filesystem;
using core::json;

namespace {

const char* flag_text(std::optional<bool> v) { return !v ? "unknown" : *v ? "true" : "false"; }

// The Firewall tab's own words where ufw is not there.
std::string ufw_text(bool installed, std::optional<bool> v) {
  if (!installed) return core::envelope::missing_reason("ufw");
  return !v ? "UFW state unknown (its configuration could not be read)" : *v ? "UFW is enabled" : "UFW is disabled";
}

// The pointer leads into the reply, so it is valid only while that reply lives and is unchanged.
const json* data_of(const json& reply) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find("data");
  return it == reply.end() ? nullptr : &*it;
}

// Accepts null and values that are not objects, so lookups can be chained, as in
// member(data_of(reply), "checks"), with one null test at the end.
const json* member(const json* o, const char* key) {
  if (!o || !o->is_object()) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &*it;
}

uint32_t sum_weights(const json& rows, bool (*counts)(const json& result)) {
  uint32_t total = 0;
  if (!rows.is_array()) return 0;
  for (const json& r : rows) {
    const json* w = member(&r, "weight");
    const json* res = member(&r, "result");
    if (!res || !counts(*res)) continue;
    // A row whose weight is missing, negative or above 32 bits adds nothing.
    if (w && w->is_number_unsigned() && w->get<uint64_t>() <= UINT32_MAX)
      total += static_cast<uint32_t>(w->get<uint64_t>());
  }
  return total;
}

std::optional<std::string> text_file(const fs::path& p) {
  auto t = core::util::read_regular_file(p, 16u << 20);
  // Text that is not valid UTF-8 is treated like a file that could not be read.
  if (!t || !core::util::is_valid_utf8(*t)) return std::nullopt;
  return t;
}

}  // namespace

void add_check(json& rows, std::string_view id, std::string_view check, uint32_t weight, std::optional<bool> answer,
               std::string detail, std::string_view fix) {
  // No answer becomes "unknown", which is a result apart from "fail": a failed row lowers the
  // score, an unknown one leaves the sums alone.
  rows.push_back({{"check", check},
                  {"detail", std::move(detail)},
                  {"fix", fix},
                  {"id", id},
                  {"result", !answer   ? "unknown"
                             : *answer ? "pass"
                                       : "fail"},
                  {"weight", weight}});
}

uint32_t weight_evaluated(const json& rows) {
  // Everything but the exact text "unknown" counts here, so failed rows add to this sum while
  // adding nothing to weight_passed.
  return sum_weights(rows,
                     [](const json& r) { return !(r.is_string() && r.get_ref<const std::string&>() == "unknown"); });
}

uint32_t weight_passed(const json& rows) {
  return sum_weights(rows, [](const json& r) { return r.is_string() && r.get_ref<const std::string&>() == "pass"; });
}

ScoreSources score_sources(const core::Host& host) {
  ScoreSources s;
  s.ufw_installed = host.has_tool("ufw");
  s.ufw = ufw_enabled_in_config(host);
  s.counts = updates::cached_counts(host);
  s.auto_upgrades = text_file(host.path("/etc/apt/apt.conf.d/20auto-upgrades"));
  s.apparmor = core::util::read_trimmed(host.path("/sys/module/apparmor/parameters/enabled"));
  s.encryption = storage::encryption(host).value;
  s.secure_boot = hardware::secure_boot_state(host);
  s.ssh = ssh(host).value;
  s.listening = listening(host).value;
  s.permissions = permission_audit(host).value;
  s.lock = gsettings_get(host, "org.gnome.desktop.screensaver", "lock-enabled");
  return s;
}

json score_data(const ScoreSources& s) {
  json rows = json::array();
  // Without ufw installed the answer is withheld even if a configuration was read, so the row is
  // unknown, not failed.
  add_check(rows, "firewall", "Firewall enabled", 15, s.ufw_installed ? s.ufw : std::nullopt,
            ufw_text(s.ufw_installed, s.ufw),
            "Security → Firewall → Enable");

  std::optional<bool> updates_ok;
  uint64_t pending = 0;
  // Only a whole number of zero or more is an answer; null or a negative count leaves the row
  // unknown. A count of 0 passes and 3 fails with "3 pending".
  if (const json* sec = member(&*s.counts, "security");
      sec && sec->is_number_integer() && (sec->is_number_unsigned() || sec->get<int64_t>() >= 0)) {
    pending = sec->get<uint64_t>();
    updates_ok = pending == 0;
  }
  add_check(rows, "sec-updates", "No pending security updates", 20, updates_ok, fmt::format("{} pending", pending),
            "Updates → install security updates");

  std::optional<bool> auto_ok;
  if (s.auto_upgrades) auto_ok = s.auto_upgrades->find("Unattended-Upgrade \"1\"") != std::string::npos;
  add_check(rows, "auto-updates", "Automatic security updates", 10, auto_ok, "unattended-upgrades policy",
            "Updates → Policy → enable automatic security updates");

  std::optional<bool> apparmor_ok;
  // An empty text is no answer, while any text other than "Y" is a fail.
  if (s.apparmor && !s.apparmor->empty()) apparmor_ok = *s.apparmor == "Y";
  add_check(rows, "apparmor", "AppArmor enabled", 10, apparmor_ok, flag_text(apparmor_ok),
            "Enable AppArmor at boot (default on Ubuntu)");

  std::optional<bool> encrypted;
  if (const json* h = member(data_of(*s.encryption), "home_encrypted"); h && h->is_boolean())
    encrypted = h->get<bool>();
  add_check(rows, "encryption", "Disk encryption for your data", 15, encrypted, "LUKS / ecryptfs on / or /home",
            "Full-disk encryption is chosen at install time; reinstall with encryption or encrypt external drives");

  std::optional<bool> sb;
  // An "unsupported" state leaves the row unknown, so its 5 points drop out of both sums. Of the
  // other states only "enabled" passes.
  if (const json* st = member(&*s.secure_boot, "state"); st && st->is_string() && *st != "unsupported")
    sb = *st == "enabled";
  const json* sb_detail = member(&*s.secure_boot, "detail");
  add_check(rows, "secureboot", "Secure Boot", 5, sb,
            sb_detail && sb_detail->is_string() ? sb_detail->get<std::string>() : std::string(),
            "Enable Secure Boot in UEFI setup");

  const json* ssh_data = data_of(*s.ssh);
  const json* installed = member(ssh_data, "installed");
  // Only an explicit false counts as not installed; a missing or non-boolean member goes on to the
  // recommendations.
  const bool absent = installed && installed->is_boolean() && !installed->get<bool>();
  bool ssh_ok = absent;
  if (!ssh_ok) {
    const json* recs = member(ssh_data, "recommendations");
    ssh_ok = true;
    // One recommendation of high or critical severity fails the check; lower severities do not
    // affect it.
    if (recs && recs->is_array())
      for (const json& r : *recs)
        if (const json* sev = member(&r, "severity"); sev && (*sev == "high" || *sev == "critical")) ssh_ok = false;
  }
  add_check(rows, "ssh", "SSH server hardened or absent", 10, ssh_ok,
            absent ? "Not installed" : "See SSH recommendations", "Security → SSH");

  size_t exposed = 0;
  if (const json* d = data_of(*s.listening); d && d->is_array())
    for (const json& r : *d)
      if (const json* e = member(&r, "exposed"); e && e->is_boolean() && e->get<bool>()) ++exposed;
  // An enabled firewall passes whatever the number of sockets. Otherwise 3 exposed sockets pass
  // and 4 fail.
  add_check(rows, "exposed", "Few network-exposed services", 5, (s.ufw && *s.ufw) || exposed < 4,
            fmt::format("{} listening on non-loopback addresses", core::util::count_of(exposed, "socket")),
            "Security → Ports: stop services you don't need, or enable the firewall");

  bool perms_ok = true;
  // A single check with status "fail" fails the whole row; other statuses are not counted against
  // it.
  if (const json* checks = member(data_of(*s.permissions), "checks"); checks && checks->is_array())
    for (const json& c : *checks)
      if (const json* st = member(&c, "status"); st && *st == "fail") perms_ok = false;
  add_check(rows, "perms", "Sensitive file permissions", 5, perms_ok, "~/.ssh, keys, /etc/shadow",
            "Security → Permissions");

  std::optional<bool> lock_ok;
  // The setting's text must be exactly "true" to pass; no answer leaves the row unknown.
  if (s.lock) lock_ok = *s.lock == "true";
  add_check(rows, "lock", "Screen lock enabled", 5, lock_ok, flag_text(lock_ok), "Settings → Privacy → Screen Lock");

  // Both sums must be taken before the rows are moved into the reply below.
  const uint32_t evaluated = weight_evaluated(rows), passed = weight_passed(rows);
  // The weights add up to 100. With encryption unknown (15) and pending updates failing (20), 85
  // is evaluated and 65 passed: 6500 / 85 gives 76, rounded down. The zero test avoids a division
  // by zero.
  const uint32_t score = evaluated == 0 ? 0 : passed * 100 / evaluated;
  return {{"checks", std::move(rows)},
          {"method",
           "Score = sum of weights of passed checks ÷ sum of weights of checks that could be evaluated. It "
           "measures configuration hygiene only; it is not a guarantee of security and does not detect "
           "malware."},
          {"score", score}};
}

core::Envelope score(const core::Host& host) { return core::envelope::ok(score_data(score_sources(host))); }

}  // namespace posture
