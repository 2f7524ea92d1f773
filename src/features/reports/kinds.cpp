// The kind table: which module answers fill each report. A section's value
// is the "data" of the module's envelope (null when it has none); the
// availability is dropped, only the fixed notes reach "unavailable".
#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "core/history.hpp"
#include "core/util/json_members.hpp"
#include "features/alerts/inbox.hpp"
#include "features/compliance/checklist.hpp"
#include "features/compliance/lifecycle.hpp"
#include "features/compliance/password.hpp"
#include "features/compliance/products.hpp"
#include "features/compliance/validation.hpp"
#include "features/compliance/vulnerabilities.hpp"
#include "features/diagnostics/diagnostics.hpp"
#include "features/diagnostics/issues.hpp"
#include "features/diagnostics/report.hpp"
#include "features/posture/score.hpp"
#include "features/reports/report.hpp"
#include "features/summary/summary.hpp"
#include "modules/automation/runs.hpp"
#include "modules/automation/view.hpp"
#include "modules/backup/checklist.hpp"
#include "modules/backup/jobs.hpp"
#include "modules/backup/status.hpp"
#include "modules/changes/watch.hpp"
#include "modules/cleanup/history.hpp"
#include "modules/containers/docker.hpp"
#include "modules/devtools/git.hpp"
#include "modules/devtools/health.hpp"
#include "modules/devtools/inventory.hpp"
#include "modules/devtools/sdks.hpp"
#include "modules/devtools/services.hpp"
#include "modules/hardware/inventory.hpp"
#include "modules/performance/analysis.hpp"
#include "modules/metrics/live.hpp"
#include "modules/performance/marks.hpp"
#include "modules/metrics/sensors.hpp"
#include "modules/network/interfaces.hpp"
#include "modules/network/usage.hpp"
#include "modules/power/battery.hpp"
#include "modules/power/history.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/listening.hpp"
#include "modules/security/permissions.hpp"
#include "modules/security/persistence.hpp"
#include "modules/security/ssh.hpp"
#include "modules/services/boot.hpp"
#include "modules/services/health.hpp"
#include "modules/services/list.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/flatpak.hpp"
#include "modules/software/licenses.hpp"
#include "modules/software/manifest.hpp"
#include "modules/software/snapd_queries.hpp"
#include "modules/storage/devices.hpp"
#include "modules/storage/downloads.hpp"
#include "modules/storage/errors.hpp"
#include "modules/storage/history.hpp"
#include "modules/storage/usage.hpp"
#include "modules/system/overview.hpp"
#include "modules/updates/history.hpp"
#include "modules/updates/kernels.hpp"
#include "modules/updates/reboot.hpp"
#include "modules/updates/sources.hpp"

namespace reports {
namespace {
using core::json;

// Takes the envelope as an rvalue so that large answers are moved out, not copied.
json data(core::Envelope&& e) {
  if (e.value.is_object()) {
    auto it = e.value.find("data");
    if (it != e.value.end()) return std::move(*it);
  }
  return nullptr;
}
// Passes null through, so a chain such as member(data(...), "issues") needs no test in between: a
// module answer without data ends as a null section.
json member(json v, std::string_view key) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end()) return std::move(*it);
  }
  return nullptr;
}

// An envelope answer's data, or a bare answer whole.
template <auto F>
json data_of(Context& c) {
  return data(core::with_host<F>(c.host));
}
template <auto F>
json whole(Context& c) {
  // For modules that answer without an envelope: nothing is unwrapped, so the answer appears in
  // the report exactly as returned.
  return core::with_host<F>(c.host);
}

// ---- period kinds ----

json operations_in(const Context& c, bool (*keep)(const json&)) {
  json out = json::array();
  // Read once, so that all entries are measured against the same cutoff.
  const int64_t now = c.host.wall_ms();
  // The 5000 applies before the period and `keep` thin the entries out, so the result can be much
  // shorter than that.
  for (json& e : core::history::history_log().read_recent(5000)) {
    if (in_period(core::util::member_or_null(e, "ts"), c.period.length_ms, now) && keep(e)) out.push_back(std::move(e));
  }
  return out;
}
// An exact match on the "module" text; an entry without one, or with a value that is no string,
// belongs to none of the names.
bool module_is(const json& e, std::initializer_list<std::string_view> names) {
  if (!e.is_object()) return false;
  auto it = e.find("module");
  if (it == e.end() || !it->is_string()) return false;
  const auto& m = it->get_ref<const std::string&>();
  for (auto n : names)
    if (m == n) return true;
  return false;
}

// The range as it was asked for. For "90d" this stays "90d", although the metrics sections then
// read "30d" through metrics_range.
json range_text(Context& c) { return c.period.range; }
json health_performance(Context& c) {
  json s = perf_summary(c.host, metrics_range(c.period));
  // Without points the summary is still returned, its fields null; the note tells the reader why.
  // It goes into this section's own list, which build_sections joins to the others later.
  if (s.value("points", 0) == 0)
    c.unavailable.emplace_back(
        "No performance history recorded for this period (the app or agent was not running).");
  return s;
}
// The health reports show the bare number; the security report carries the full result with its
// checks.
json security_score(Context& c) { return member(data(posture::score(c.host)), "score"); }

// The security report's score reads ssh, the listening sockets and the
// permission audit; its own sections for them take those replies rather than
// scan every process's sockets and the key files a second time.
constexpr std::string_view kScoreReads[] = {"ssh", "listening", "permissions"};
json security_score_data(Context& c) {
  // Closes the handoff however the function ends, also when reading the sources throws. Without it
  // the three sections that take replies would wait for ever and the report would not finish.
  struct Done {
    Handoff* handoff;
    ~Done() {
      if (handoff) handoff->close();
    }
  } done{c.handoff};
  posture::ScoreSources s = posture::score_sources(c.host);
  // Given before the score is computed, so the waiting sections can go on meanwhile. Without a
  // handoff the function only computes the score.
  if (c.handoff) {
    c.handoff->give(kScoreReads[0], *s.ssh);
    c.handoff->give(kScoreReads[1], *s.listening);
    c.handoff->give(kScoreReads[2], *s.permissions);
  }
  return posture::score_data(s);
}
template <auto F>
json score_read(Context& c, std::string_view key) {
  // Blocks until the score section gives the reply or closes. A given reply is the envelope's
  // JSON, hence member() with "data"; with no handoff, or a close without this key, the module is
  // asked directly.
  if (c.handoff)
    if (auto reply = c.handoff->take(key)) return member(std::move(*reply), "data");
  return data(core::with_host<F>(c.host));
}
// Takes the list alone, while the diagnostic report puts the module's whole data under the same
// key "issues".
json open_issues(Context& c) { return member(data(diagnostics::issues(c.host)), "issues"); }
// The period alone decides; entries of every module stay.
json period_operations(Context& c) {
  return operations_in(c, [](const json&) { return true; });
}
json period_alerts(Context& c) {
  json list = member(data(alerts::list(c.host)), "notifications");
  json out = json::array();
  // An inbox that gives no list shows as an empty array, so "alerts" is an array in either case.
  if (!list.is_array()) return out;
  const int64_t now = c.host.wall_ms();
  for (json& n : list) {
    if (in_period(core::util::member_or_null(n, "ts"), c.period.length_ms, now)) out.push_back(std::move(n));
  }
  return out;
}

json perf_summary_section(Context& c) { return perf_summary(c.host, metrics_range(c.period)); }
// Computes the summary of all fields and keeps one: avg, max, min and samples, or null when no
// point held a temperature.
json temperature_summary(Context& c) { return member(perf_summary(c.host, metrics_range(c.period)), "cpu_temp_c"); }
json temperature_points(Context& c) {
  json points = member(metrics::history(c.host, metrics_range(c.period)), "points");
  // Null means the history gave no list of points; a list that is empty stays an empty array.
  if (!points.is_array()) return nullptr;
  json out = json::array();
  for (const json& p : points) out.push_back(temperature_point(p));
  return out;
}
// The sensors as they read now, whatever the period; the summary and the points beside it cover
// the past.
json temperature_now(Context& c) {
  json out = json::array();
  for (const auto& r : metrics::temperatures(c.host)) out.push_back(metrics::to_json(r));
  return out;
}

json history_all(Context& c) { return operations_in(c, [](const json&) { return true; }); }
// Filters the operations log by period. The "cleanup" section next to it asks the cleanup module,
// which is not passed the period.
json history_cleanup(Context& c) {
  return operations_in(c, [](const json& e) { return module_is(e, {"cleanup"}); });
}
// Maintenance means these five modules; entries of another module are left out, and a new module
// has to be added here to appear.
json history_maintenance(Context& c) {
  return operations_in(c, [](const json& e) {
    return module_is(e, {"cleanup", "updates", "backup", "services", "logs"});
  });
}
// Keeps the key with a null value, so that the changes, maintenance and cleanup reports share the
// same four keys.
json null_section(Context&) { return nullptr; }
// The period is not applied here: the audit entries are passed on as read, 1000 being asked for.
json recent_audit(Context&) {
  json out = json::array();
  for (json& e : core::history::audit_log().read_recent(1000)) out.push_back(std::move(e));
  return out;
}

// ---- snapshot kinds ----

json smart_note(Context&) {
  // A fixed text inside the section; the kind's own note puts SMART into "unavailable" as well.
  return "Full SMART attributes require administrator access and smartmontools; include them via "
         "Storage → Health → Read SMART data.";
}
// Written out because the call needs a second argument, here 200, which data_of has no way to
// pass.
json update_history(Context& c) { return data(updates::history(c.host, 200)); }
json battery_now(Context& c) {
  core::Envelope e = power::battery(c.host);
  // Two lookups in a row: a missing "_availability" or "status" gives null, which differs from
  // "available" and so adds the note too. The section's data is returned in both cases.
  if (core::util::member_or_null(core::util::member_or_null(e.value, "_availability"), "status") != "available")
    c.unavailable.emplace_back("No battery on this system");
  return data(std::move(e));
}
// Like update_history, a function of its own for the sake of the second argument.
json system_services(Context& c) { return data(services::list(c.host, false)); }
// The index must name the same reply as in security_score_data: 0 ssh, 1 listening, 2 permissions.
// With the wrong one, a section would show another module's data.
json security_listening(Context& c) { return score_read<&security::listening>(c, kScoreReads[1]); }
json security_ssh(Context& c) { return score_read<&security::ssh>(c, kScoreReads[0]); }
json security_permissions(Context& c) { return score_read<&security::permission_audit>(c, kScoreReads[2]); }
json security_firewall(Context& c) { return data(security::firewall(c.host)); }
json network_interfaces(Context& c) { return data(network::interfaces(c.host)); }
// Keeps only the "history" member of the module's data, null when there is none.
json permission_changes(Context& c) { return member(data(changes::permissions(c.host)), "history"); }
json dev_inventory(Context& c) { return data(devtools::inventory(c.host)); }
json dev_sdks(Context& c) { return data(devtools::sdks(c.host)); }
json dev_health(Context& c) { return data(devtools::health(c.host)); }
json dev_git(Context& c) { return data(devtools::git(c.host)); }
// The engine is worked out from the host first, since the overview takes an engine and not a host;
// data_of would not fit.
json containers_overview(Context& c) { return data(containers::overview(containers::engine_of(c.host))); }

// Shared by daily, weekly and monthly, which differ in their period alone. "performance",
// "operations" and "alerts" are cut to it and "period" names it; the other builders use only the
// host, so their values do not change with the kind.
constexpr Section kHealth[] = {
    {"period", range_text},
    {"system", data_of<&modules::system::overview>},
    {"summary", data_of<&summary::summary>},
    {"performance", health_performance},
    {"storage", data_of<&storage::usage>},
    {"security_score", security_score},
    {"issues", open_issues},
    {"operations", period_operations},
    {"backup", whole<&backup::status_summary>},
    {"alerts", period_alerts},
};
// The empty key makes the inventory itself the "sections" object, with no level in between. A
// second entry in this table would clash with that.
constexpr Section kHardware[] = {{"", data_of<&hardware::inventory>}};
constexpr Section kStorageHealth[] = {
    {"devices", data_of<&storage::devices>},
    {"errors", data_of<&storage::errors>},
    {"smart_note", smart_note},
};
// data_of unwraps an envelope and whole passes a bare answer on; which one an entry uses depends
// on what its module function returns, not on the section.
constexpr Section kStorageUsage[] = {
    {"mounts", data_of<&storage::usage>},
    {"history", whole<&storage::history>},
    {"caches", data_of<&storage::caches>},
};
constexpr Section kSoftware[] = {
    {"apt", data_of<&software::apt_installed>},
    {"snap", data_of<&software::snaps>},
    {"flatpak", data_of<&software::flatpaks>},
    {"manifest", data_of<&software::manifest>},
};
constexpr Section kUpdates[] = {
    {"apt", data_of<&updates::apt_upgradable>},
    {"snap", data_of<&updates::snap_refreshes>},
    {"kernels", data_of<&updates::kernels>},
    {"history", update_history},
    {"reboot", data_of<&updates::reboot_required>},
};
// The score first: when sections cannot each have a thread, they run in
// table order and the takers find its replies given.
constexpr Section kSecurity[] = {
    {"score", security_score_data},
    {"firewall", security_firewall},
    {"ports", security_listening},
    {"ssh", security_ssh},
    {"persistence", data_of<&security::persistence>},
    {"permissions", security_permissions},
};
// The backup module's data in three parts; the health reports carry its short status summary
// instead.
constexpr Section kBackup[] = {
    {"jobs", data_of<&backup::jobs>},
    {"history", data_of<&backup::history>},
    {"checklist", data_of<&backup::checklist>},
};
// "range" and "summary" follow the period. The bottlenecks and marks are asked with the host
// alone, so another range leaves their question the same.
constexpr Section kPerformance[] = {
    {"range", range_text},
    {"summary", perf_summary_section},
    {"bottlenecks", whole<&performance::bottlenecks>},
    {"marks", whole<&performance::marks>},
};
// "cpu_temp_c" and "points" each read the history for themselves, with the same metrics_range, so
// both cover the same span.
constexpr Section kTemperature[] = {
    {"range", range_text},
    {"cpu_temp_c", temperature_summary},
    {"points", temperature_points},
    {"current", temperature_now},
};
// The battery section adds a note when there is no battery; the history is asked for all the same.
constexpr Section kBattery[] = {
    {"battery", battery_now},
    {"history", whole<&power::history>},
};
constexpr Section kNetwork[] = {
    {"usage", whole<&network::usage_history>},
    {"interfaces", network_interfaces},
};
// Same keys as the maintenance and cleanup tables. This one fills "audit" and leaves "cleanup"
// null; the other two do the reverse.
constexpr Section kChanges[] = {
    {"range", range_text},
    {"operations", history_all},
    {"cleanup", null_section},
    {"audit", recent_audit},
};
constexpr Section kMaintenance[] = {
    {"range", range_text},
    {"operations", history_maintenance},
    {"cleanup", data_of<&cleanup::history>},
    {"audit", null_section},
};
constexpr Section kCleanup[] = {
    {"range", range_text},
    {"operations", history_cleanup},
    {"cleanup", data_of<&cleanup::history>},
    {"audit", null_section},
};
constexpr Section kServices[] = {
    {"services", system_services},
    {"failed", data_of<&services::failed>},
    {"boot", data_of<&services::boot>},
};
// "report" and "issues" are unwrapped from envelopes, while "history" is a bare answer taken
// whole.
constexpr Section kDiagnostic[] = {
    {"report", data_of<&diagnostics::report>},
    {"issues", data_of<&diagnostics::issues>},
    {"history", whole<&diagnostics::diag_history>},
};
// These keys are the report's own and need not match the function names: "endpoint_protection"
// comes from antivirus and "configuration" from config_validation.
constexpr Section kCompliance[] = {
    {"compliance", data_of<&compliance::compliance>},
    {"vulnerabilities", data_of<&compliance::vulnerabilities>},
    {"lifecycle", data_of<&compliance::lifecycle>},
    {"password_policy", data_of<&compliance::password_policy>},
    {"configuration", data_of<&compliance::config_validation>},
    {"endpoint_protection", data_of<&compliance::antivirus>},
    {"permission_changes", permission_changes},
};
// "ports" comes from the developer tools module; the security report's "ports" is a different
// answer, from the listening sockets.
constexpr Section kDevenv[] = {
    {"tools", dev_inventory},
    {"sdks", dev_sdks},
    {"health", dev_health},
    {"git", dev_git},
    {"ports", data_of<&devtools::ports>},
    {"containers", containers_overview},
};
constexpr Section kAutomation[] = {
    {"automations", data_of<&automation::list>},
    {"runs", data_of<&automation::history>},
};
// The section key is spelled "licences" but the kind "licenses"; code that reads the report has to
// use each as it stands.
constexpr Section kLicenses[] = {{"licences", data_of<&software::licenses>}};

// After the sections come the default range, whether it is fixed, and a note for "unavailable".
// Performance, with "7d" not fixed, can be asked for "30d"; daily cannot. A kind without a range
// gets a default Period, so its sections must not read c.period, and none here does. "custom" has
// no sections, as generate handles it by name. The order is also that of catalog().
constexpr Kind kKinds[] = {
    {"daily", "Daily system health", kHealth, "24h", true},
    {"weekly", "Weekly system health", kHealth, "7d", true},
    {"monthly", "Monthly system health", kHealth, "30d", true},
    {"hardware", "Hardware inventory", kHardware},
    {"storage_health", "Storage health", kStorageHealth, {}, false, "SMART attributes (require admin)"},
    {"storage_usage", "Storage usage", kStorageUsage},
    {"software", "Installed software", kSoftware},
    {"updates", "Software updates", kUpdates},
    {"security", "Security status", kSecurity, {}, false, "Firewall rules (require admin)"},
    {"backup", "Backup history", kBackup},
    {"performance", "Performance history", kPerformance, "7d"},
    {"temperature", "Temperature history", kTemperature, "7d"},
    {"battery", "Battery degradation", kBattery},
    {"network", "Network usage", kNetwork},
    {"changes", "System change history", kChanges, "30d"},
    {"maintenance", "Maintenance history", kMaintenance, "30d"},
    {"cleanup", "Cleanup history", kCleanup, "30d"},
    {"services", "Service status", kServices},
    {"diagnostic", "Diagnostics", kDiagnostic},
    {"automation", "Automation executions", kAutomation},
    {"compliance", "Compliance & security posture", kCompliance},
    {"devenv", "Developer environment", kDevenv},
    {"licenses", "Software licences", kLicenses},
    {"custom", "Custom report builder", {}},
};

}  // namespace

// The span views a table that lives as long as the program, so the pointers find_kind returns into
// it stay valid, even across the threads of a report.
std::span<const Kind> kinds() { return kKinds; }

}  // namespace reports
