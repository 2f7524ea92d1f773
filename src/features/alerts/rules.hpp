#pragma once
// The alert rules as the Alerts page reads and saves them: the webhook
// address masked, written only after validation.
#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace alerts {

// "alerts.rules": the stored rules, webhook masked, plus "webhook_set".
core::json rules();
// "alerts.save_rules" {"rules": …}: validated, saved, audited; answers the
// masked view. Nothing is written when a check fails.
core::AppResult<core::Envelope> save_rules(const core::json& args);

}  // namespace alerts
