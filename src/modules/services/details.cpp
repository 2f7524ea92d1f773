/*
 * Answers questions about one unit by running systemctl, systemd-analyze and journalctl and
 * turning what they print into JSON. details(), deps() and logs() check the unit name before they
 * start a tool, then hand the output to small parsers that work on text alone. In details() and
 * deps() a tool that fails costs only its own part of the answer, while logs() reports the failure
 * in its envelope. Nothing is kept between calls.
 */
#include "modules/services/details.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/risk.hpp"
#include "core/tool_failure.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "core/util/validate.hpp"
#include "modules/logs/journal.hpp"
#include "modules/mod.hpp"
#include "modules/services/list.hpp"
#include "modules/services/risk.hpp"

namespace services {
using core::json;

namespace {

// Names are compared whole and with case, so a property missing here is dropped even though
// systemctl prints it. Raise the size with each added name: a size above the number of names
// leaves empty views, which would match a line that begins with "=".
constexpr std::array<std::string_view, 34> kProperties = {
    "Id",          "Description",         "LoadState",      "ActiveState",    "SubState",
    "UnitFileState", "UnitFilePreset",    "FragmentPath",   "DropInPaths",    "MainPID",
    "ExecMainStartTimestamp", "ActiveEnterTimestamp", "InactiveEnterTimestamp", "Restart", "RestartUSec",
    "NRestarts",   "MemoryCurrent",       "CPUUsageNSec",   "TasksCurrent",   "User",
    "Type",        "Result",              "ExecMainStatus", "WantedBy",       "Requires",
    "Wants",       "After",               "Before",         "TriggeredBy",    "Documentation",
    "ProtectSystem", "ProtectHome",       "PrivateTmp",     "NoNewPrivileges",
};

core::Envelope invalid_unit() { return modules::avail(modules::Status::Unsupported, "Invalid unit", nullptr); }

// Standard output of a run that ended with one of `answers`; nothing otherwise.
std::string stdout_of(core::AppResult<core::exec::CommandOutput>&& r, std::initializer_list<int> answers = {0}) {
  // A run that never finished and an exit code outside `answers` give the same empty text, so
  // callers cannot tell the two apart.
  if (!r) return "";
  for (int code : answers)
    if (r->code == code) return std::move(r->out);
  return "";
}

}  // namespace

json unit_properties(std::string_view show_output) {
  json out = json::object();
  for (auto line : core::util::split_lines(show_output)) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = line.substr(0, eq);
    if (std::find(kProperties.begin(), kProperties.end(), name) == kProperties.end()) continue;
    // For a line that ends in "=", substr starts at the line's end, which is valid and gives an
    // empty view, so an unset property still gets its key.
    out[std::string(name)] = core::util::redact(line.substr(eq + 1));
  }
  return out;
}

json security_score(std::string_view output) {
  auto lines = core::util::split_lines(output);
  // back() on an empty vector is undefined, so empty output has to leave here.
  if (lines.empty()) return nullptr;
  return std::string(lines.back());
}

json dependency_rows(std::string_view listing) {
  json rows = json::array();
  auto lines = core::util::split_lines(listing);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t lead = 0;
    while (lead < line.size()) {
      size_t n = core::util::space_length(line, lead);
      if (n == 0) break;
      lead += n;
    }
    std::string_view name = core::util::trim_view(line);
    // Passes repeat until one removes nothing, so bullets in any order come off: "*" is tried
    // last, and a circle behind it falls in the next pass. For "  ● foo.service" lead is 2, the
    // bullet goes, the final trim takes the blank after it, and the row is foo.service at depth 1.
    for (bool cut = true; cut;) {
      cut = false;
      for (std::string_view bullet : {"\u25CF", "\u25CB", "*"})
        if (name.starts_with(bullet)) {
          name.remove_prefix(bullet.size());
          cut = true;
        }
    }
    rows.push_back(json{{"unit", std::string(core::util::trim_view(name))}, {"depth", lead / 2}});
  }
  return rows;
}

// 0 becomes 10, 200 stays 200 and 5000 becomes 2000.
uint64_t log_line_count(uint64_t lines) { return std::clamp<uint64_t>(lines, 10, 2000); }

core::Envelope details(const core::Host& host, std::string_view unit, bool user) {
  if (!core::util::validate_unit(unit)) return invalid_unit();
  const std::string u(unit);
  json properties = unit_properties(stdout_of(systemctl(host, user, {"show", "--no-pager", "--", u})));
  // The status page shows the unit's processes with their whole command lines.
  // status ends 1 to 3 for a unit that is not running and still prints it; 4 is "no such unit".
  std::string status =
      core::util::redact(stdout_of(systemctl(host, user, {"status", "--no-pager", "-n", "0", "--", u}), {0, 1, 2, 3}));
  // Stays null for a user unit, which is not rated at all, and for a system unit that service_risk
  // gives no level.
  json protection = nullptr;
  if (!user)
    if (auto risk = service_risk(host, unit)) protection = std::string(core::risk_name(*risk));
  // "--" first: a name that begins with "-" is still a unit, never an option.
  std::vector<std::string> args = {"security", "--no-pager", "--", u};
  // Goes to the front because anything after "--" would be read as a unit name.
  if (user) args.insert(args.begin(), "--user");
  json score = nullptr;
  // The exit code is not looked at: whatever reached standard output is used, and empty output
  // gives null.
  if (auto r = host.run("systemd-analyze", args, std::chrono::seconds(30))) score = security_score(r->out);
  return modules::ok(json{{"properties", std::move(properties)},
                          {"status", std::move(status)},
                          {"protection", std::move(protection)},
                          {"security_score", std::move(score)}});
}

// Does not check the name itself; deps() does that before calling. A failed run gives the same
// empty array as a unit without dependencies.
json unit_deps(const core::Host& host, std::string_view unit, bool user, bool reverse) {
  std::vector<std::string> args = {"list-dependencies", "--plain", "--no-pager"};
  // Has to be added before "--", or systemctl would take it for a unit.
  if (reverse) args.push_back("--reverse");
  args.push_back("--");
  args.emplace_back(unit);
  auto r = systemctl(host, user, args);
  if (!r || r->code != 0) return json::array();
  return dependency_rows(r->out);
}

core::Envelope deps(const core::Host& host, std::string_view unit, bool user) {
  if (!core::util::validate_unit(unit)) return invalid_unit();
  // The trailing underscore is needed because `requires` is a C++20 keyword.
  json requires_ = unit_deps(host, unit, user, false);
  json required_by = unit_deps(host, unit, user, true);
  return modules::ok(json{{"unit", std::string(unit)}, {"requires", std::move(requires_)}, {"required_by", std::move(required_by)}});
}

core::Envelope logs(const core::Host& host, std::string_view unit, bool user, uint64_t lines) {
  if (!core::util::validate_unit(unit)) return invalid_unit();
  const std::vector<std::string> args = {"-q", "--no-pager", "-o", "json", "-n", std::to_string(log_line_count(lines)),
                                         user ? "--user-unit" : "-u", std::string(unit)};
  auto r = host.run("journalctl", args, std::chrono::seconds(30));
  auto text = ::logs::journal_answer(host, r);
  json rows = ::logs::journal_entries(text ? *text : std::string_view());
  // Stands before the tool-failure test, so a reader without access to all journals is told about
  // the groups even when journalctl itself failed.
  if (!user && rows.empty() && !::logs::reads_all_journals(host))
    return modules::avail(modules::Status::PermissionRequired,
                          "Add your user to the 'adm' or 'systemd-journal' group to read system service logs",
                          json::array());
  if (!text) return core::envelope::tool_failure(text.error(), json::array());
  return modules::ok(std::move(rows));
}

}  // namespace services
