#pragma once
// Local database and web servers as systemd services, and the listening
// ports and running processes that look like development work.
#include <optional>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/devtools/tables.hpp"

namespace devtools {

// {"name", "unit", "installed", "active", "enabled", "port", "port_listening"}
// from `systemctl show -p LoadState -p ActiveState -p UnitFileState --value`
// output (none when the run failed) and the listening-socket rows.
core::json service_row(const DatabaseService& service, const std::optional<std::string_view>& show_output,
                       const core::json& listening);

// "devtools.databases": the eight service rows. Never fails.
core::Envelope databases(const core::Host& host);
// "devtools.ports": the listening rows on development ports. Never fails.
core::Envelope ports(const core::Host& host);
// "devtools.processes": the process rows of development tools. Never fails.
core::Envelope processes(const core::Host& host);

}  // namespace devtools
