/*
 * Reports known security exposure from two sources: pending APT security updates and the pro
 * client's security status. vulnerabilities gathers both from the host, and vulnerabilities_from
 * joins them into one reply. confirmed_rows filters the update list, while pro_status turns the
 * client's outcome into either an object or a note explaining its absence.
 */
#include "features/compliance/vulnerabilities.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/updates/sources.hpp"

namespace compliance {
namespace {

// Longest wait for the one pro call this query makes.
constexpr auto kProTimeout = std::chrono::seconds(40);

using core::util::member_or_null;

// Decides by the status text: "pending_attach" matches by its start and "unattached" because it
// contains "attached", whereas "upgrade_available" matches neither. An entry without a text status
// does not count as waiting.
bool waits_for_pro(const core::json& entry) {
  const core::json& status = member_or_null(entry, "status");
  if (!status.is_string()) return false;
  const auto& s = status.get_ref<const std::string&>();
  return s.starts_with("pending") || s.find("attached") != std::string::npos;
}

core::json pro_object(const core::json& out) {
  core::json pending = core::json::array();
  const core::json& packages = member_or_null(out, "packages");
  if (packages.is_array())
    for (const auto& e : packages)
      if (waits_for_pro(e))
        pending.push_back({{"package", member_or_null(e, "package")},
                           {"fixed_in", member_or_null(e, "version")},
                           {"service", member_or_null(e, "service_name")},
                           {"status", member_or_null(e, "status")}});
  return {{"summary", member_or_null(out, "summary")},
          {"esm_pending", std::move(pending)},
          {"livepatch", member_or_null(out, "livepatch")}};
}

}  // namespace

// Keeps the security updates and renames their fields: "from" is the version installed now and
// "to" the one that carries the fix.
core::json confirmed_rows(const core::json& packages) {
  core::json rows = core::json::array();
  if (!packages.is_array()) return rows;
  for (const auto& p : packages) {
    const core::json& security = member_or_null(p, "security");
    // The type is tested before the value is read, because get<bool> throws on anything but a
    // boolean. An entry without the flag is left out.
    if (!security.is_boolean() || !security.get<bool>()) continue;
    rows.push_back({{"package", member_or_null(p, "name")},
                    {"installed", member_or_null(p, "from")},
                    {"fixed_in", member_or_null(p, "to")},
                    {"origin", member_or_null(p, "origin")}});
  }
  return rows;
}

// The tests run from outside in: client present, command run, exit code 0, output parsed. The
// first failure decides the note.
ProStatus pro_status(bool installed, const core::AppResult<core::exec::CommandOutput>& run) {
  ProStatus s;
  if (!installed) {
    s.note = "Install ubuntu-pro-client (pro) to see ESM coverage and universe packages without security maintenance.";
    return s;
  }
  if (!run) {
    s.note = run.error().message;
    return s;
  }
  if (run->code != 0) {
    const auto lines = core::util::split_lines(run->err);
    // One line of the error text is enough for a note; with an empty error stream the prefix
    // stands alone.
    s.note = "pro security-status failed: " + std::string(lines.empty() ? std::string_view() : lines.front());
    return s;
  }
  // Output that is not JSON leaves no note: the client itself ran fine.
  if (auto parsed = core::json_io::parse(core::util::trim_view(run->out))) s.pro = pro_object(*parsed);
  return s;
}

core::Envelope vulnerabilities_from(const core::json& apt_reply, const ProStatus& pro) {
  const core::json& packages = member_or_null(member_or_null(apt_reply, "data"), "packages");
  core::json rows = confirmed_rows(packages);
  // Taken before rows is moved into the reply, where the count is listed next to the packages.
  const size_t count = rows.size();
  core::json data = {
      {"confirmed",
       {{"count", count},
        {"packages", std::move(rows)},
        {"meaning",
         "Published Ubuntu security updates that are not installed yet. Each one fixes at least one known "
         "vulnerability (USN/CVE). Installing them resolves the exposure."}}},
      {"pro", *pro.pro},
      {"pro_note", pro.note},
      {"suspicious", core::json::array()},
      {"method",
       "Derived from local APT indexes (refresh package lists for current data) and Ubuntu Pro's security-status. "
       "This is not a network or malware scan."}};
  // Null is not the same as an empty list: an empty list means nothing is pending and gives a
  // normal reply with count 0, whereas null means the update data is absent. The reply is then
  // marked partial but still carries data, including the pro part.
  if (packages.is_null())
    return modules::avail(modules::Status::Partial, "APT update information unavailable", std::move(data));
  return modules::ok(std::move(data));
}

core::Envelope vulnerabilities(const core::Host& host) {
  // Which fixes are held back does not change the exposure.
  const core::Envelope apt = updates::apt_upgradable_as(host, updates::KeptBack::skip);
  const bool installed = host.has_tool("pro");
  // The default CommandOutput gives both branches one type; pro_status does not look at it when
  // installed is false.
  const auto run = installed ? host.run("pro", {"security-status", "--format", "json"}, kProTimeout)
                             : core::AppResult<core::exec::CommandOutput>(core::exec::CommandOutput{});
  return vulnerabilities_from(apt.value, pro_status(installed, run));
}

}  // namespace compliance
