#pragma once
// "services.recommendations": advice built from the failed units, the units
// slow at boot and the services that use much memory or CPU. It never
// changes anything.
#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// {recommendations, policy} from the three replies (whole envelopes; only
// their "data" is read): failed units first, then slow units, then heavy
// services, each in its source's order.
core::json recommendations_from(const core::json& failed, const core::json& boot, const core::json& heavy);

core::Envelope recommendations(const core::Host& host);

}  // namespace services
