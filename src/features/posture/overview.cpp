/*
 * Gathers the security page's headline facts in two steps: overview asks each reader on the host
 * and fills an OverviewSources, then overview_data shapes the reply from those values alone,
 * without touching the host. A fact that could not be read is passed on as null.
 */
#include "features/posture/overview.hpp"

#include <nlohmann/json.hpp>

#include "features/posture/score.hpp"
#include "modules/hardware/secure_boot.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/text_files.hpp"
#include "modules/storage/encryption.hpp"
#include "modules/updates/counts.hpp"

namespace posture {
using security::regular_trimmed;
using security::ufw_enabled_in_config;

using core::json;

namespace {

// A missing key and a reply that is not an object both give null, so the overview keeps its keys
// when a reader has no data.
json member_or_null(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? json(nullptr) : *it;
}

}  // namespace

json overview_data(const OverviewSources& s) {
  return {{"score", member_or_null(*s.score, "data")},
          {"firewall", {{"enabled", *s.ufw}}},
          {"apparmor", *s.apparmor},
          {"secure_boot", *s.secure_boot},
          {"pending_security_updates", member_or_null(*s.counts, "security")},
          {"encryption", member_or_null(*s.encryption, "data")}};
}

core::Envelope overview(const core::Host& host) {
  OverviewSources s;
  // The score reads these facts for its checks; they are read again here, so
  // each member is its own reader's answer.
  s.score = score(host).value;
  auto ufw = ufw_enabled_in_config(host);
  s.ufw = ufw ? json(*ufw) : json(nullptr);
  // The parameter's text is passed on as it stands, not turned into a boolean.
  auto enabled = regular_trimmed(host.path("/sys/module/apparmor/parameters/enabled"));
  s.apparmor = enabled ? json(*enabled) : json(nullptr);
  s.secure_boot = hardware::secure_boot_state(host);
  s.counts = updates::cached_counts(host);
  s.encryption = storage::encryption(host).value;
  return core::envelope::ok(overview_data(s));
}

}  // namespace posture
