#pragma once
// One line of the user's crontab commented out or restored.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace actions::native {

// Installs the toggled crontab through `crontab_program` reading standard
// input ("-", 30 s) and reads it back: {"verification": {status, detail}}.
// A refusal is command_failed "crontab rejected the change" with crontab's
// redacted standard error as the detail.
core::AppResult<core::json> cron_toggle(const core::Host& host, uint64_t line_no, bool enabled,
                                        std::string_view crontab_program = "/usr/bin/crontab");

}  // namespace actions::native
