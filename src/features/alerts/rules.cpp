/*
 * Reads and replaces the stored alert rules for the page. A save parses, checks, stores and audits
 * in that order, then answers through rules(), so the page sees what was stored, with the webhook
 * masked.
 */
#include "features/alerts/rules.hpp"

#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/store.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/rules.hpp"

namespace alerts {

using core::AppError;
using core::json;
using notifications::check_rules;
using notifications::load_rules;
using notifications::mask_url;
using notifications::Rules;
using notifications::rules_path;

json rules() {
  Rules r = load_rules();
  json v = r.serialize_value();
  v["webhook_set"] = r.webhook_url.has_value();
  // Set after serialization, so the masked text replaces any address already in the reply.
  if (r.webhook_url) v["webhook_url"] = mask_url(*r.webhook_url);
  return v;
}

core::AppResult<core::Envelope> save_rules(const json& args) {
  const json* given = modules::member(args, "rules");
  auto read = Rules::deserialize_value(given ? *given : json());
  if (!read) {
    std::string_view why = read.error().message;
    // The prefix is six characters long: "JSON: bad type" is reported as "Invalid rules: bad
    // type".
    if (why.starts_with("JSON: ")) why.remove_prefix(6);
    return AppError::invalid(fmt::format("Invalid rules: {}", why));
  }
  Rules r = std::move(read).value();
  if (auto ok = check_rules(r); !ok) return std::move(ok).error();
  if (auto saved = core::store::save_json(rules_path(), r); !saved) return std::move(saved).error();
  // The audit entry tells whether the addresses are set, not what they are.
  core::history::audit("alert_rules_saved",
                       json{{"email", r.email_to.has_value()}, {"webhook", r.webhook_url.has_value()}});
  return modules::ok(rules());
}

}  // namespace alerts
