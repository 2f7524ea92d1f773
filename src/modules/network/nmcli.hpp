#pragma once
// NetworkManager's command-line client in terse mode: one record per line,
// fields separated by ":" with "\:" and "\\" escaped, and the connection
// lookups the planner and the verifier build on it. Nothing is kept between
// calls; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"

namespace network {

// The fields of one record, escapes removed; never empty.
using TerseRow = std::vector<std::string>;

// One line of terse output (without its line end) as its fields.
TerseRow split_terse_fields(std::string_view line);
// A value of `nmcli -g`, one per line: the escapes undone, a ":" kept.
std::string unescape_terse(std::string_view line);
// Every line of an output as a row, in order; empty output gives no row.
std::vector<TerseRow> terse_rows(std::string_view output);
// Runs nmcli on `host` with `args` (30 s) and splits its standard output;
// empty when nmcli cannot be run or fails.
std::vector<TerseRow> nmcli_terse(const core::Host& host, const std::vector<std::string>& args);
// The same, or why there is no list: nmcli missing, or its failure in its
// own words ("NetworkManager is not running").
core::AppResult<std::vector<TerseRow>> nmcli_listing(const core::Host& host, const std::vector<std::string>& args);

// Whether the connection with this UUID is active (exact comparison).
bool connection_active(const core::Host& host, std::string_view uuid);
// The SSIDs NetworkManager marks as in use, in its order.
std::vector<std::string> active_ssid(const core::Host& host);
// The name of the saved connection with this UUID.
std::optional<std::string> connection_name(const core::Host& host, std::string_view uuid);

}  // namespace network
