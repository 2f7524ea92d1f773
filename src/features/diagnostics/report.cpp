/*
 * Gathers the system overview, the detected issues and the failed units, and lays them out as one
 * plain text. The formatter works only on the values it is given; secrets are masked afterwards,
 * over the whole text. The issue list leaves twice, as lines of the text and as data beside it.
 */
#include "features/diagnostics/report.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/json_members.hpp"
#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "features/diagnostics/issues.hpp"
#include "modules/services/health.hpp"
#include "modules/system/overview.hpp"

namespace diagnostics {
using core::json;

namespace {

using core::util::member_or_null;
using core::util::text_member;

// An empty list says so: a blank under its heading reads as a part that failed to print.
template <class F>
std::string joined(const json& list, std::string_view none, F&& line) {
  // The newline goes in before a line, not after it, so the result has no trailing break and the
  // caller sets the spacing. A value that is not an array counts as an empty list.
  std::string out;
  if (list.is_array())
    for (const auto& item : list) {
      if (!out.empty()) out += '\n';
      out += line(item);
    }
  return out.empty() ? std::string(none) : out;
}

}  // namespace

std::string issue_line(const json& issue) {
  return fmt::format("- [{}] {}: {}", text_member(issue, "severity"), text_member(issue, "area"),
                     text_member(issue, "title"));
}

std::string failed_unit_line(const json& row) { return fmt::format("- {}", text_member(row, "unit")); }

std::string report_text(const json& overview, const json& issues, const json& failed_units, std::string_view now) {
  const json& uptime = member_or_null(overview, "uptime_secs");
  // A missing or non-numeric uptime prints as 0.0 h; 5400 seconds print as 1.5 h.
  const double hours = uptime.is_number() ? uptime.get<double>() / 3600.0 : 0;
  std::string text;
  text += "Zerlap Orvan diagnostic report\n";
  text += fmt::format("Generated: {}\n", now);
  text += fmt::format("Host: {} | {} | kernel {}\n", text_member(overview, "hostname"), text_member(overview, "os"),
                      text_member(overview, "kernel"));
  text += fmt::format("CPU: {}\n", text_member(overview, "cpu_model"));
  text += fmt::format("Uptime: {:.1f} h\n", hours);
  text += "\nIssues:\n";
  text += joined(issues, "- none found", [](const json& i) { return issue_line(i); });
  text += "\n\nFailed units:\n";
  text += joined(failed_units, "- none", [](const json& r) { return failed_unit_line(r); });
  text += '\n';
  return text;
}

core::Envelope report(const core::Host& host) {
  // Copied, not referenced: the envelope is a temporary that is gone after this statement.
  json overview = member_or_null(modules::system::overview(host).value, "data");
  auto found = issues(host);
  const json& data = member_or_null(found.value, "data");
  json list = member_or_null(data, "issues");
  // Read by a person: the local date and time, not an ISO stamp.
  std::string now = core::util::local_format(host.wall_ms() / 1000, "%Y-%m-%d %H:%M %Z");
  json failed = member_or_null(services::failed(host).value, "data");
  // Braced lists are evaluated left to right, so the text is made from the list before the list is
  // moved away.
  json out = {{"text", core::util::redact(report_text(overview, list, failed, now))}, {"issues", std::move(list)}};
  // Any status but available is passed on with its reason, and the text and the list still go with
  // it.
  const auto& availability = found.value["_availability"];
  if (availability.value("status", "available") != "available")
    return core::envelope::avail(core::envelope::parse_status(availability.value("status", "")),
                                 availability.value("reason", ""), std::move(out));
  return core::envelope::ok(std::move(out));
}

}  // namespace diagnostics
