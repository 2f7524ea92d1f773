#pragma once
// CUPS print queues, jobs and scheduler state, read from lpstat's text.
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace peripherals {

// The records of `lpstat -l -p`: one per "printer " line, with the detail
// lines below it as lower-case keys.
core::json printer_records(std::string_view lpstat_lp);
// One line of `lpstat -o`: job, user, size (the first three words) and raw.
core::json print_job_record(std::string_view line);
// The default destination from `lpstat -d`: the piece after the first ": ",
// trimmed; null without one.
core::json default_destination(std::string_view lpstat_d);

// The query "peripherals.printers".
core::Envelope printers(const core::Host& host);

}  // namespace peripherals
