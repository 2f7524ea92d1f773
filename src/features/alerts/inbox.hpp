#pragma once
// The Alerts page's inbox and deliveries over the notification centre: the
// stored notes, marking and clearing them, the test note and the webhook
// with its log.
#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace alerts {

// "alerts.list" (escalates old unacknowledged warnings first), "alerts.mark",
// "alerts.clear" and "alerts.test"; the last three answer as "alerts.list".
core::Envelope list(const core::Host& host);
core::Envelope mark(const core::Host& host, const core::json& args);
core::Envelope clear(const core::Host& host);
core::Envelope test(const core::Host& host);

// "alerts.webhook_log": the last 100 deliveries, newest first.
core::Envelope webhook_log();
// "alerts.test_webhook": posts a test note (not stored) now.
core::AppResult<core::Envelope> test_webhook(const core::Host& host);

}  // namespace alerts
