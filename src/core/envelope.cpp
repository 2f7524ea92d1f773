/*
 * Builds reply envelopes, stamping each with the time it is built. ok and avail write the JSON;
 * missing and tool_failure choose a status, word a reason and hand both to avail. tool_failure
 * also passes on the caller's data, so a failed tool need not empty the reply. The wire spellings
 * live in text alone, and parse_status searches through it.
 */
#include "core/envelope.hpp"

#include <stdexcept>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace core::envelope {

// With no default case, a compiler can warn about an enumerator left out. The return after the
// switch covers values outside the enum.
std::string_view text(Status status) {
  switch (status) {
    case Status::Available:
      return "available";
    case Status::Partial:
      return "partial";
    case Status::Unsupported:
      return "unsupported";
    case Status::MissingDependency:
      return "missing_dependency";
    case Status::PermissionRequired:
      return "permission_required";
  }
  return "unsupported";
}

// Compares exactly, case included. A new status must join this list too, or its own spelling would
// be rejected.
Status parse_status(std::string_view text) {
  for (Status s :
       {Status::Available, Status::Partial, Status::Unsupported, Status::MissingDependency, Status::PermissionRequired})
    if (envelope::text(s) == text) return s;
  // Thrown as a standard exception so the query's catch turns it into an internal error record.
  throw std::invalid_argument(fmt::format("unknown availability status \"{}\"", text));
}

Envelope ok(json data) {
  return {json{{"_availability", {{"status", text(Status::Available)}}},
               {"collected_at", core::util::now_iso()},
               {"data", std::move(data)}}};
}

Envelope avail(Status status, std::string_view reason, json data) {
  return {json{{"_availability", {{"status", text(status)}, {"reason", reason}}},
               {"collected_at", core::util::now_iso()},
               {"data", std::move(data)}}};
}

// The same package lookup decides the status here and the wording in missing_reason, so the two
// agree.
Envelope missing(std::string_view tool) {
  const bool none = core::exec::pkg_for(tool).empty();
  return avail(none ? Status::Unsupported : Status::MissingDependency, missing_reason(tool), nullptr);
}

std::string missing_reason(std::string_view tool) {
  const std::string_view package = core::exec::pkg_for(tool);
  if (package.empty()) return fmt::format("{} is not installed, and {}", tool, core::exec::no_package_text(tool));
  return fmt::format("{} is not installed. Install with: sudo apt install {}", tool, package);
}

// Joins the detail into one line: message "failed" with detail "a\nb" becomes "failed", then
// "Details: a b" on the next line.
std::string reason_with_details(const AppError& error) {
  if (!error.detail || error.detail->empty()) return error.message;
  std::string tool_text = *error.detail;
  for (char& c : tool_text)
    if (c == '\n') c = ' ';
  return fmt::format("{}\nDetails: {}", error.message, core::util::trim(tool_text));
}

// A missing dependency gets its recovery advice appended, and NotAvailable keeps its whole detail.
// Other codes keep the detail's first line: "Failed" with "no disk\nusage" gives "Failed: no
// disk".
Envelope tool_failure(const AppError& error, json data) {
  if (error.code == ErrorCode::MissingDependency)
    return avail(Status::MissingDependency,
                 error.recovery ? fmt::format("{}. {}", error.message, *error.recovery) : error.message,
                 std::move(data));
  // A failure said in words keeps the tool's own text on a line of its own.
  if (error.code == ErrorCode::NotAvailable && error.detail && !error.detail->empty())
    return avail(Status::Unsupported, reason_with_details(error), std::move(data));
  std::string_view first = error.detail ? std::string_view(*error.detail) : std::string_view();
  // Without a newline, find returns npos and substr keeps the whole text.
  first = first.substr(0, first.find('\n'));
  return avail(Status::Unsupported, first.empty() ? error.message : fmt::format("{}: {}", error.message, first),
               std::move(data));
}

}  // namespace core::envelope
