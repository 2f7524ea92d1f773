#pragma once
// Name resolution from every angle, unranked: systemd-resolved's servers per
// link and its status, the two resolver files, the DNS settings of the
// active NetworkManager connections and whether systemd-resolved runs.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/network/nmcli.hpp"

namespace network {

// {"link","servers"} per line of `resolvectl dns` that holds a ":".
core::json link_dns_records(std::string_view resolvectl_dns);

// An active connection other than loopback and bridge (NAME,UUID,TYPE).
bool is_user_connection(const TerseRow& row);

// {"name","uuid","manual_ipv4_dns","ignore_auto_dns","manual_ipv6_dns"} from
// the row and the lines of its `nmcli -g` run (escapes undone); a missing
// line gives null.
core::json connection_dns_record(const TerseRow& row, const std::vector<std::string_view>& settings);

// "network.dns"; the resolver files are read below `root`. Always available.
core::Envelope dns(const core::Host& host);

}  // namespace network
