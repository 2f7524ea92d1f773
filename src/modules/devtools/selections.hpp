#pragma once
// Which listening sockets and which processes the developer tools show.
#include "core/json_fwd.hpp"

namespace devtools {

// A listening-socket row on an unprivileged port, or on a well-known web or
// database port.
bool is_dev_port(const core::json& listening_row);
// A process row whose "name" is, or begins with, a developer tool's name.
bool is_dev_process(const core::json& process_row);

}  // namespace devtools
