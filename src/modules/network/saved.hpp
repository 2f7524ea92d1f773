#pragma once
// NetworkManager's saved connection profiles. Only the listed columns are
// asked for: passwords, keys and VPN secrets are never read.
#include <string_view>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/nmcli.hpp"

namespace network {

// The plain-language kind of a connection type ("802-11-wireless" -> "Wi-Fi").
std::string_view connection_kind(std::string_view type);

// One profile from a row of NAME,UUID,TYPE,DEVICE,AUTOCONNECT,
// TIMESTAMP-REAL,ACTIVE; the caller has checked the 7 fields.
core::json saved_record(const TerseRow& row);

// "network.saved": missing_dependency without nmcli, otherwise
// {"connections","note"}.
core::Envelope saved(const core::Host& host);

}  // namespace network
