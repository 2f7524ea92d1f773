/*
 * Gathers the system overview, the found issues and the failed units, and returns them as one
 * plain-text report together with the issue list. report takes the data out of each reply and
 * hands it to report_text, which writes the headings and one line per item. Absent or wrongly
 * typed text fields become empty text. The availability of the issues reply becomes that of the
 * whole report.
 */
#include "modules/logs/report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"
#include "core/util/time.hpp"
#include "modules/logs/issues.hpp"
#include "modules/services/health.hpp"
#include "modules/system/overview.hpp"

namespace logs {
using core::json;

namespace {

std::string text_of(const json& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into reply, or to a shared null, so the reply must outlive it. report copies
// the result where it passes a temporary, and keeps found as a variable where it holds the
// reference.
const json& data_of(const json& reply) {
  static const json none;
  if (!reply.is_object()) return none;
  auto it = reply.find("data");
  return it == reply.end() ? none : *it;
}

template <class F>
std::string joined(const json& list, F&& line) {
  // Breaks go between items only, with none after the last; a list that is no array gives empty
  // text.
  std::string out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!out.empty()) out += '\n';
    out += line(item);
  }
  return out;
}

}  // namespace

std::string issue_line(const json& issue) {
  return fmt::format("- [{}] {}: {}", text_of(issue, "severity"), text_of(issue, "area"), text_of(issue, "title"));
}

std::string failed_unit_line(const json& row) { return fmt::format("- {}", text_of(row, "unit")); }

std::string report_text(const json& overview, const json& issues, const json& failed_units, std::string_view now) {
  // Stays 0 without a numeric uptime; 5400 seconds print as "1.5 h".
  double hours = 0;
  if (overview.is_object())
    if (auto it = overview.find("uptime_secs"); it != overview.end() && it->is_number())
      hours = it->get<double>() / 3600.0;
  std::string text;
  text += "Zerlap Orvan diagnostic report\n";
  text += fmt::format("Generated: {}\n", now);
  text += fmt::format("Host: {} | {} | kernel {}\n", text_of(overview, "hostname"), text_of(overview, "os"),
                      text_of(overview, "kernel"));
  text += fmt::format("CPU: {}\n", text_of(overview, "cpu_model"));
  text += fmt::format("Uptime: {:.1f} h\n", hours);
  text += "\nIssues:\n";
  text += joined(issues, [](const json& i) { return issue_line(i); });
  // The first break ends the last issue line, the second leaves a blank one.
  text += "\n\nFailed units:\n";
  text += joined(failed_units, [](const json& r) { return failed_unit_line(r); });
  text += '\n';
  return text;
}

core::Envelope report() {
  json overview = data_of(modules::system::overview().value);
  auto found = issues();
  const json& data = data_of(found.value);
  json list = data.is_object() && data.contains("issues") ? data["issues"] : json(nullptr);
  std::string now = core::util::now_iso();
  json failed = data_of(services::failed().value);
  // Braced elements are evaluated left to right, so report_text reads list before it is moved
  // away; swapping the pairs would empty the issues section.
  json out = {{"text", core::util::redact(report_text(overview, list, failed, now))}, {"issues", std::move(list)}};
  const auto& availability = found.value["_availability"];
  if (availability.value("status", "available") != "available")
    return core::envelope::avail(availability.value("status", ""), availability.value("reason", ""), std::move(out));
  return core::envelope::ok(std::move(out));
}

}  // namespace logs
