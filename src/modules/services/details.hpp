#pragma once
// One unit looked at closely: its chosen properties, status page, protection
// and exposure score; its dependencies both ways; its journal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace services {

// The chosen properties of `systemctl show` output: name -> redacted value
// (everything after the first "="); other names and lines without "=" are
// dropped, a repeated name keeps its last value.
core::json unit_properties(std::string_view show_output);

// The last line of systemd-analyze security's output (the overall exposure),
// without its line end; null when there is no line.
core::json security_score(std::string_view output);

// A plain `list-dependencies` listing as {unit, depth} rows: the first line
// (the unit itself) skipped, depth = leading blanks / 2, state bullets off.
core::json dependency_rows(std::string_view listing);

// The journalctl "-n" count of "services.logs": held to 10 ... 2000.
uint64_t log_line_count(uint64_t lines);

// The query handlers; an invalid unit name runs nothing ("unsupported",
// "Invalid unit", data null).
core::Envelope details(const core::Host& host, std::string_view unit, bool user);
core::json unit_deps(const core::Host& host, std::string_view unit, bool user, bool reverse);
core::Envelope deps(const core::Host& host, std::string_view unit, bool user);

// The unit's newest `lines` (held to 10 ... 2000) journal entries, oldest
// first. Nothing found for a system unit by a reader who may see only their
// own journal: "permission_required" with an empty list.
core::Envelope logs(const core::Host& host, std::string_view unit, bool user, uint64_t lines);

}  // namespace services
