#pragma once
// Wi-Fi as NetworkManager sees it: the radio, the access points in range,
// the one in use and the link details `iw` gives for its device.
#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/nmcli.hpp"

namespace network {

// One access point from a row of IN-USE,SSID,BSSID,MODE,CHAN,FREQ,RATE,
// SIGNAL,BARS,SECURITY,DEVICE; the caller has checked the 11 fields.
core::json wifi_record(const TerseRow& row);

// "network.wifi": missing_dependency without nmcli, otherwise
// {"radio","networks","current","link_details"}.
core::Envelope wifi(const core::Host& host);

}  // namespace network
