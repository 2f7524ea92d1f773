#include "modules/security/events.hpp"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "modules/logs/journal.hpp"
#include "modules/security/firewall.hpp"
#include "modules/security/rows.hpp"

namespace security {

using core::json;

namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);

// journalctl's standard output, or why there is none to read (journalctl
// missing, no systemd, no journal at all). A reader outside the journal
// groups whom journalctl refuses has read what they may, their own journal,
// which holds nothing here: the replies say they see only their own.
core::AppResult<std::string> journal_output(const core::Host& host, const std::vector<std::string>& args,
                                            bool all_journals) {
  auto r = host.run("journalctl", args, kToolTimeout);
  auto text = logs::journal_answer(host, r);
  if (text) return std::string(*text);
  const auto code = text.error().code;
  if (!all_journals && code != core::ErrorCode::NotAvailable && code != core::ErrorCode::MissingDependency)
    return std::string();
  return std::move(text).error();
}

std::vector<std::string> recent(const char* since, const char* count, std::vector<std::string> matches) {
  std::vector<std::string> args{"-q", "--since", since, "--no-pager", "-o", "json", "-n", count};
  args.insert(args.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
  return args;
}

}  // namespace

std::vector<JournalExcerpt> event_excerpts() {
  return {
      {"auth", recent("-7d", "200", {"SYSLOG_FACILITY=4", "+", "SYSLOG_FACILITY=10"})},
      {"sudo", recent("-7d", "100", {"_COMM=sudo"})},
      {"pkexec", recent("-7d", "100", {"_COMM=pkexec"})},
      {"firewall_blocks", kernel_log_args("-24h", {"-o", "json", "-n", "100", "-g", "UFW BLOCK"})},
      {"audit", recent("-7d", "100", {"_TRANSPORT=audit"})},
  };
}

std::vector<std::string> failed_login_args() {
  return recent("-30d", "300",
                {"SYSLOG_FACILITY=4", "+", "SYSLOG_FACILITY=10", "-g",
                 "authentication failure|Failed password|Invalid user|FAILED SU|incorrect password"});
}

core::Envelope events_reply(json data, bool all_journals) {
  if (all_journals) return core::envelope::ok(std::move(data));
  return core::envelope::avail(core::envelope::Status::Partial, logs::kOwnLogsOnly, std::move(data));
}

core::Envelope logins_reply(json data, bool all_journals) {
  return core::envelope::avail(all_journals ? core::envelope::Status::Available : core::envelope::Status::Partial,
                               all_journals ? "" : "Join the 'adm' group to see failed logins from the system journal",
                               std::move(data));
}

core::Envelope events(const core::Host& host) {
  json data = json::object();
  const bool all = logs::reads_all_journals(host);
  for (const auto& e : event_excerpts()) {
    auto text = journal_output(host, e.args, all);
    // Every excerpt comes from the same journal: one that cannot be read is
    // none can, and "No events." would claim a quiet week.
    if (!text) return core::envelope::tool_failure(text.error(), nullptr);
    data[e.name] = logs::journal_entries(*text);
  }
  data["auditd_installed"] = host.has_tool("auditctl");
  return events_reply(std::move(data), all);
}

core::Envelope logins(const core::Host& host) {
  std::string last;
  if (auto r = host.run("last", {"-F", "-w", "-n", "50"}, kToolTimeout); r && r->code == 0) last = std::move(r->out);
  const bool all = logs::reads_all_journals(host);
  auto text = journal_output(host, failed_login_args(), all);
  json failed = failed_login_rows(text ? *text : std::string_view());
  // Failed logins come only from the journal: without one their number is unknown, not 0.
  if (!text) {
    json data{{"recent_logins", login_rows(last)}, {"failed_logins", nullptr}, {"failed_count_30d", nullptr}};
    return core::envelope::avail(core::envelope::Status::Partial,
                                 "Failed logins could not be read: " + core::envelope::reason_with_details(text.error()),
                                 std::move(data));
  }
  const size_t count = failed.size();
  json data{{"recent_logins", login_rows(last)}, {"failed_logins", std::move(failed)}, {"failed_count_30d", count}};
  return logins_reply(std::move(data), all);
}

}  // namespace security
