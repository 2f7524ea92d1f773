#pragma once
// "network.troubleshoot": walks from the adapter to the internet and names
// the first step that fails, judging the interfaces, connectivity and Wi-Fi
// reports and the radio state.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/probe.hpp"

namespace network {

// Names of the interface rows other than "lo" that are "UP" with at least one
// IPv4 address, in row order.
std::vector<std::string> connected_adapters(const core::json& rows);
// Sum of every row's "rx_errors" and "tx_errors"; anything but a whole
// number of at least 0 counts as 0.
uint64_t interface_error_total(const core::json& rows);

// {"steps","diagnosis"} from the "data" members of the three reports and the
// trimmed output of `nmcli radio wifi`. A Wi-Fi signal that is no whole
// number of at least 0 reads as 0.
core::json troubleshoot_steps(const core::json& interfaces_data, std::string_view radio,
                              const core::json& connectivity_data, const core::json& wifi_data);

// Where the troubleshooter gets the two reports it does not make itself.
struct TroubleshootSources {
  std::function<core::Envelope()> interfaces;
  std::function<core::Envelope()> wifi;
};

// Always "available", except "unsupported" (data null, nothing run) while the
// local-only preference is on.
core::Envelope troubleshoot_with(const core::Host& host, const TroubleshootSources& sources);
// The same over network::interfaces(host) and network::wifi(host).
core::Envelope troubleshoot(const core::Host& host);

}  // namespace network
