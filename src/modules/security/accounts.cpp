/*
 * Turns a user list into an audit by checking each row for three kinds of finding and passing the
 * rows on beside them. user_audit fetches the list from the host and hands its value to
 * user_audit_data, which works on the JSON alone. A field that is missing or of the wrong type
 * fails its check instead of throwing.
 */
#include "modules/security/accounts.hpp"

#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/users/lists.hpp"

namespace security {

using core::json;
namespace fs = std::filesystem;

namespace {

using modules::member;

bool is_true(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

}  // namespace

json user_audit_data(const json& reply) {
  json rows = json::array();
  if (reply.is_object())
    if (auto d = reply.find("data"); d != reply.end() && d->is_array()) rows = *d;
  json findings = json::array();
  bool guest = false;
  for (const json& row : rows) {
    const json* name = member(row, "name");
    const json* uid = member(row, "uid");
    const json* human = member(row, "human");
    const json* shell = member(row, "shell");
    const json user = name ? *name : json(nullptr);
    const bool is_root_name = name && name->is_string() && name->get_ref<const std::string&>() == "root";
    // The JSON library stores signed and unsigned integers apart and is_number_integer holds for
    // both, so a 0 of either kind counts. A row without a name is reported too, with a null user.
    if (uid && uid->is_number_integer() && (uid->is_number_unsigned() ? uid->get<uint64_t>() == 0 : uid->get<int64_t>() == 0) &&
        !is_root_name)
      findings.push_back({{"severity", "critical"}, {"text", "Additional account with UID 0 (root privileges)"}, {"user", user}});
    if (is_true(human) && is_true(member(row, "admin")))
      findings.push_back({{"severity", "info"}, {"text", "Administrator (sudo) account"}, {"user", user}});
    // Only an explicit false marks a system account; a missing flag gives no finding.
    if (human && human->is_boolean() && !human->get<bool>() && shell && shell->is_string() && uid &&
        uid->is_number_unsigned() && uid->get<uint64_t>() > 0) {
      const auto& sh = shell->get_ref<const std::string&>();
      // "/usr/sbin/nologin" and "/bin/false" pass by their endings; "/bin/bash" is reported.
      if (!sh.ends_with("nologin") && !sh.ends_with("false") && !sh.ends_with("sync"))
        findings.push_back({{"severity", "low"}, {"text", "System account has an interactive shell (" + sh + ")"}, {"user", user}});
    }
    if (name && name->is_string() && name->get_ref<const std::string&>() == "guest") guest = true;
  }
  return {{"findings", std::move(findings)},
          {"guest_account", guest},
          {"note", "Password status and expiry need administrator access ('Load password aging'); password hashes are "
                   "never read out."},
          {"users", std::move(rows)}};
}

core::Envelope user_audit(const core::Host& host) {
  return core::envelope::ok(user_audit_data(users::list(host).value));
}

}  // namespace security
