/*
 * Gathers failed units, journal line counts and other modules' replies, and turns them into a list
 * of issues and advice on them. gather_issue_sources reads the system into one struct, and
 * issues_from works on that struct alone, so thresholds and wording can be exercised without
 * touching the machine. issues wraps the list with a status telling whether the journal could be
 * read in full. recommendations calls issues afresh and maps its rows through recommend_for_issue,
 * carrying the status along. repair_history stands apart and filters the action history.
 */
#include "features/diagnostics/issues.hpp"

#include <array>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/history.hpp"
#include "core/util/json_members.hpp"
#include "core/util/plural.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "modules/logs/crashes.hpp"
#include "modules/logs/journal.hpp"
#include "modules/services/health.hpp"
#include "modules/software/repair.hpp"
#include "modules/storage/errors.hpp"

namespace diagnostics {
using core::json;
using logs::count_journal_lines;
using logs::crashes;
using logs::kOwnLogsOnly;
using logs::reads_all_journals;

namespace {

using core::util::member_or_null;

// The "data" object of a reply, or null.
const json& data_of(const json& reply) { return member_or_null(reply, "data"); }

// Zero for null or another type, so a reply without the member raises no issue.
size_t array_size(const json& v) { return v.is_array() ? v.size() : 0; }

json issue(std::string_view area, std::string_view severity, std::string title, json detail) {
  return json{{"area", area}, {"severity", severity}, {"title", std::move(title)}, {"detail", std::move(detail)}};
}

struct Advice {
  std::string_view area;
  std::string_view text;
  const char* repair;  // the action as JSON text, or null
};
// Keyed by the area names that issues_from writes. The areas "boot", "hardware" and "crashes" have
// no row and get the fallback text; a renamed area would silently do the same.
constexpr std::array<Advice, 6> kAdvice = {{
    {"packages", "Finish interrupted package operations, then repair dependencies.", R"({"kind":"dpkg_configure"})"},
    {"services", "Inspect the failed service's log; restart it or reset its failed state if obsolete.",
     R"({"kind":"service","op":"restart"})"},
    {"storage", "Run a SMART check and back up the affected disk.", nullptr},
    {"network", "Run the network troubleshooter.", nullptr},
    {"memory", "Find memory-heavy processes in Performance.", nullptr},
    {"kernel", "Install pending kernel updates; if it repeats, test RAM and check drivers.",
     R"({"kind":"apt_upgrade","packages":[]})"},
}};
constexpr std::string_view kFallbackAdvice = "Review the related log entries.";

constexpr std::string_view kNoJournalChecks =
    "No journal files were found: systemd-journald keeps no journal on this system, so boot, hardware and network "
    "messages were not checked.";

constexpr std::array<std::string_view, 6> kRepairKinds = {"apt_fix_broken", "dpkg_configure", "service",
                                                          "fsck",           "apt_reinstall",  "apt_update_index"};

}  // namespace

// A failed count becomes 0, which issues_from treats as nothing found; issues reports missing
// journal access separately, through its status.
uint64_t journal_line_count(const core::Host& host, const std::vector<std::string>& args) {
  auto n = count_journal_lines(host, args);
  return n ? *n : 0;
}

// Output lines are what gets counted, so -q keeps journalctl's own remarks out and -o cat leaves
// just the message text. Priority 3 takes in errors and anything more severe.
std::vector<std::string> boot_error_args() { return {"-b", "-p", "3", "-q", "--no-pager", "-o", "cat"}; }
// -k limits the search to kernel messages. The pattern has capital letters, which makes -g
// case-sensitive.
std::vector<std::string> hardware_warning_args() {
  return {"-k", "-b",  "-q", "--no-pager",
          "-o", "cat", "-g", "mce:|Hardware Error|thermal.*critical|temperature above threshold|throttled"};
}
// Priority 4 takes in warnings and anything more severe.
std::vector<std::string> network_warning_args() {
  return {"-u", "NetworkManager", "-b", "-q", "--no-pager", "-p", "4", "-o", "cat"};
}

// Issues come out in the fixed order of the tests below, not sorted by severity. A reply whose
// data is null adds nothing.
json issues_from(const IssueSources& s) {
  json out = json::array();
  const json& units = data_of(*s.failed);
  if (units.is_array())
    for (const auto& row : units) {
      out.push_back(issue("services", "warning", fmt::format("Failed unit {}", core::util::text_member(row, "unit")),
                          member_or_null(row, "result")));
    }
  // 1 to 50 messages are "info", 51 and up a "warning".
  if (s.boot_errors > 0)
    out.push_back(issue("boot", s.boot_errors >= 51 ? "warning" : "info",
                        fmt::format("{} this boot", core::util::count_of(s.boot_errors, "error-level message")), "See Logs → Boot"));
  if (size_t k = array_size(member_or_null(data_of(*s.storage_errors), "kernel_messages")); k > 0)
    out.push_back(issue("storage", "critical", fmt::format("{} in the kernel log", core::util::count_of(k, "storage error message")),
                        "Check SMART health and cables; back up important data"));
  if (s.hardware_lines > 0)
    out.push_back(issue("hardware", "warning",
                        fmt::format("{} this boot (MCE/thermal)", core::util::count_of(s.hardware_lines, "hardware warning")),
                        "See Hardware → Diagnostics"));
  // Up to 5 warnings are passed over; the sixth raises the issue.
  if (s.network_warnings > 5)
    out.push_back(issue("network", "info", fmt::format("{} this boot", core::util::count_of(s.network_warnings, "NetworkManager warning")),
                        "Run Network → Troubleshooter"));
  const json& pkg = data_of(*s.failed_installs);
  const json& audit = member_or_null(pkg, "dpkg_audit");
  // Text made of blanks alone counts as no finding.
  bool audit_says = audit.is_string() && !core::util::trim_view(audit.get_ref<const std::string&>()).empty();
  // Either source is enough, and both together still give one issue.
  if (audit_says || array_size(member_or_null(pkg, "half_installed")) > 0)
    out.push_back(issue("packages", "warning", "Package installation problems detected", "Run Updates → Repair"));
  const json& crash = data_of(*s.crashes);
  if (size_t c = array_size(member_or_null(crash, "apport_reports")); c > 0)
    out.push_back(issue("crashes", "info", core::util::count_of(c, "application crash report"), "See Logs → Crashes"));
  if (array_size(member_or_null(crash, "oom_kills")) > 0)
    out.push_back(issue("memory", "warning", "Processes were killed due to low memory (OOM) in the last 30 days",
                        "Consider closing apps, adding RAM or increasing swap"));
  if (array_size(member_or_null(crash, "kernel_oops_panics")) > 0)
    out.push_back(issue("kernel", "critical", "Kernel oops/panic messages found",
                        "Update the kernel and drivers; check hardware"));
  return out;
}

IssueSources gather_issue_sources(const core::Host& host) {
  IssueSources s;
  s.failed = services::failed(host).value;
  s.boot_errors = journal_line_count(host, boot_error_args());
  s.storage_errors = storage::errors(host).value;
  s.hardware_lines = journal_line_count(host, hardware_warning_args());
  s.network_warnings = journal_line_count(host, network_warning_args());
  s.failed_installs = software::failed_installs(host).value;
  s.crashes = crashes(host).value;
  return s;
}

core::Envelope issues(const core::Host& host) {
  json data = {{"issues", issues_from(gather_issue_sources(host))},
               {"checked", core::util::iso_from_epoch(host.wall_ms() / 1000)}};
  // Most sources are the journal: without one, an empty list is not a quiet system.
  if (!logs::journal_files_present(host))
    return core::envelope::avail(core::envelope::Status::Partial, kNoJournalChecks, std::move(data));
  // Tested second, so a system without journal files gets that reason and not the one about
  // access.
  if (!reads_all_journals(host))
    return core::envelope::avail(core::envelope::Status::Partial, kOwnLogsOnly, std::move(data));
  return core::envelope::ok(std::move(data));
}

json recommend_for_issue(const json& issue) {
  const json& area = member_or_null(issue, "area");
  // An area that is not text becomes an empty view, which matches no row and leaves the fallback
  // in place.
  std::string_view a = area.is_string() ? std::string_view(area.get_ref<const std::string&>()) : std::string_view();
  json rec = {{"issue", member_or_null(issue, "title")},
              {"severity", member_or_null(issue, "severity")},
              {"recommendation", kFallbackAdvice},
              {"repair_action", nullptr}};
  for (const auto& advice : kAdvice)
    if (advice.area == a) {
      rec["recommendation"] = advice.text;
      // json::parse throws on bad text, so the repair strings in kAdvice must be valid JSON.
      if (advice.repair) rec["repair_action"] = json::parse(advice.repair);
    }
  return rec;
}

core::Envelope recommendations(const core::Host& host) {
  auto found = issues(host);
  const json& list = member_or_null(data_of(found.value), "issues");
  json out = json::array();
  if (list.is_array())
    for (const auto& i : list) out.push_back(recommend_for_issue(i));
  const json& availability = member_or_null(found.value, "_availability");
  const json& status = member_or_null(availability, "status");
  // A partial list still yields its recommendations, with the status and reason from issues passed
  // on, so a short list is not mistaken for the outcome of a full check. A reply without a status
  // counts as available.
  if (status.is_string() && status != "available") {
    const json& reason = member_or_null(availability, "reason");
    return core::envelope::avail(core::envelope::parse_status(status.get<std::string>()),
                                 reason.is_string() ? reason.get<std::string>() : "", std::move(out));
  }
  return core::envelope::ok(std::move(out));
}

bool is_repair_entry(const json& entry) {
  const json& action = member_or_null(entry, "action");
  if (!action.is_string()) return false;
  const auto& text = action.get_ref<const std::string&>();
  // The name must match exactly; "apt_upgrade", for one, is not counted as a repair here.
  for (auto k : kRepairKinds)
    if (k == text) return true;
  return false;
}

json repair_history() {
  json out = json::array();
  // The limit applies before the filter: if 3 of the 1000 entries read are repairs, 3 come back,
  // and older ones are not looked for.
  for (auto& e : core::history::history_log().read_recent(1000))
    if (is_repair_entry(e)) out.push_back(std::move(e));
  return out;
}

}  // namespace diagnostics
