/*
 * Turns four finished reports into one list of controls with a status and evidence for each, and
 * counts the result. compliance() gathers the reports and host facts, compliance_data adds the
 * descriptive fields, and checklist does the judging without touching the host. The lookups answer
 * null or empty text for absent members, so an incomplete report still yields the full list.
 * Controls are addressed by their position in kControls, so the table's order and the indices in
 * checklist must change together.
 */
#include "features/compliance/checklist.hpp"

#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/json_members.hpp"
#include "core/util/time.hpp"
#include "features/compliance/lifecycle.hpp"
#include "features/compliance/password.hpp"
#include "features/compliance/products.hpp"
#include "features/posture/score.hpp"
#include "modules/mod.hpp"
#include "modules/system/overview.hpp"

namespace compliance {
namespace {
using core::util::member_or_null;

struct Control {
  std::string_view id, area, control;
};
// The first nine come from the score check of the same id.
constexpr Control kControls[] = {
    {"encryption", "Encryption", "Data at rest is encrypted"},
    {"firewall", "Network", "Host firewall enabled"},
    {"sec-updates", "Patching", "No pending security updates"},
    {"auto-updates", "Patching", "Automatic security updates enabled"},
    {"apparmor", "Hardening", "Mandatory access control (AppArmor) enabled"},
    {"secureboot", "Boot integrity", "Secure Boot enabled"},
    {"lock", "Access", "Screen lock enabled"},
    {"ssh", "Network", "SSH server hardened or absent"},
    {"perms", "Access", "Sensitive file permissions"},
    {"antivirus", "Endpoint protection", "Endpoint protection product installed and running"},
    {"lifecycle", "Patching", "Operating system release is supported"},
    {"password", "Access", "Password complexity enforced"},
    {"lockout", "Access", "Account lockout configured"},
};
// The loop over the score checks covers indices 0 to 8; the blocks after it use 9 to 12 directly.
// A control inserted among the first nine shifts all of those.
constexpr size_t kScoreControls = 9;

// Lives as long as the process, so first_with_id can return a reference to it when nothing
// matches.
const core::json kNull = nullptr;

const core::json& data_of(const core::json& reply) { return member_or_null(reply, "data"); }

// Gives empty text for anything but a string. The view points into `v`, which must outlive it.
std::string_view text_of(const core::json& v) {
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

// The first row of `rows` (when an array) whose "id" is the text `id`.
const core::json& first_with_id(const core::json& rows, std::string_view id) {
  // Anything but an array ends in kNull. The is_string test on the id keeps a row without one from
  // matching an empty `id`, since text_of would read both as empty.
  if (rows.is_array())
    for (const auto& r : rows)
      if (member_or_null(r, "id").is_string() && text_of(member_or_null(r, "id")) == id) return r;
  return kNull;
}

core::json control(const Control& c, std::string_view status, std::string_view evidence) {
  return {{"id", c.id}, {"area", c.area}, {"control", c.control}, {"status", status}, {"evidence", evidence}};
}

}  // namespace

std::string product_label(const core::json& row) {
  // A missing or non-boolean "running" reads as not running instead of throwing from get.
  const bool running = member_or_null(row, "running").is_boolean() && member_or_null(row, "running").get<bool>();
  return fmt::format("{} ({})", text_of(member_or_null(row, "product")), running ? "running" : "not running");
}

core::json checklist(const core::json& score, const core::json& antivirus, const core::json& lifecycle,
                     const core::json& password) {
  core::json controls = core::json::array();

  const core::json& checks = member_or_null(data_of(score), "checks");
  for (size_t i = 0; i < kScoreControls; ++i) {
    // A missing check comes back as null, so its result and detail read as empty text and the
    // control becomes "unknown".
    const core::json& check = first_with_id(checks, kControls[i].id);
    const std::string_view result = text_of(member_or_null(check, "result"));
    // Only these two words are carried over. A result such as "warn" becomes "unknown" and drops
    // out of the evaluated count, though its detail is kept as evidence.
    const bool known = result == "pass" || result == "fail";
    controls.push_back(control(kControls[i], known ? result : "unknown", text_of(member_or_null(check, "detail"))));
  }

  {
    const core::json& av = data_of(antivirus);
    const core::json& products = member_or_null(av, "products");
    std::string evidence;
    // Said only for a list that is there and empty; without a list the evidence stays blank.
    if (products.is_array() && products.empty()) evidence = "No endpoint protection product detected";
    // The separator depends on the text so far, so the first product gets none: "A (running), B
    // (not running)".
    if (products.is_array())
      for (const auto& p : products) evidence += (evidence.empty() ? "" : ", ") + product_label(p);
    // Any other status, or none, gives "fail", so this control is always among the evaluated ones.
    const bool protected_ = text_of(member_or_null(av, "status")) == "protected";
    controls.push_back(control(kControls[9], protected_ ? "pass" : "fail", evidence));
  }

  {
    const core::json& lc = data_of(lifecycle);
    const std::string_view s = text_of(member_or_null(lc, "status"));
    // These words are the ones lifecycle() writes as its status; a word renamed there would end up
    // as "unknown" here. "warn" counts as evaluated but not as passed.
    const char* status = s == "supported"                        ? "pass"
                         : s == "ending_soon" || s == "esm_only" ? "warn"
                         : s == "unsupported"                    ? "fail"
                                                                 : "unknown";
    const core::json &release = member_or_null(lc, "release"), &ends = member_or_null(lc, "standard_support_ends");
    const bool has_release = release.is_string() && !text_of(release).empty();
    const bool has_end = ends.is_string() && !text_of(ends).empty();
    // Release and end date can each be absent, which gives four wordings, so the evidence never
    // shows an empty value.
    std::string evidence = has_release && has_end ? fmt::format("{} · standard support until {}", text_of(release),
                                                                text_of(ends))
                           : has_release ? fmt::format("{} · end of standard support unknown", text_of(release))
                           : has_end     ? fmt::format("Standard support until {}", text_of(ends))
                                         : std::string("Release and end of support unknown");
    controls.push_back(control(kControls[10], status, std::move(evidence)));
  }

  {
    const core::json& pw = data_of(password);
    const core::json& checks = member_or_null(pw, "checks");
    // False for a missing check as well as for a failed one, so gaps in the password report count
    // as "fail" below.
    auto passes = [&](std::string_view id) {
      const core::json& s = member_or_null(first_with_id(checks, id), "status");
      return text_of(s) == "pass";
    };
    // One control stands for two checks: a good quality setting with a failed minimum length still
    // fails.
    const bool complexity = passes("quality") && passes("minlen");
    // dump() writes the counts as JSON text whatever their number type: 5 and 8 give "5 of 8
    // password checks pass".
    controls.push_back(control(kControls[11], complexity ? "pass" : "fail",
                               fmt::format("{} of {} password checks pass", member_or_null(pw, "passed").dump(),
                                           member_or_null(pw, "total").dump())));
    controls.push_back(control(kControls[12], passes("lockout") ? "pass" : "fail",
                               text_of(member_or_null(first_with_id(checks, "lockout"), "detail"))));
  }

  size_t passed = 0, evaluated = 0;
  for (const auto& c : controls) {
    // Indexing a const object needs the key to exist; control() writes "status" into every entry.
    const auto& s = c["status"].get_ref<const std::string&>();
    passed += s == "pass";
    evaluated += s != "unknown";
  }
  // The percentage is over evaluated controls, rounded down: with 2 of 13 unknown and 8 passed it
  // is 800 / 11 = 72. The test for zero avoids a division by zero when nothing was evaluated.
  return {{"controls", std::move(controls)},
          {"passed", passed},
          {"evaluated", evaluated},
          {"percent", evaluated ? passed * 100 / evaluated : 0}};
}

core::json compliance_data(const core::json& score, const core::json& antivirus, const core::json& lifecycle,
                           const core::json& password, const core::json& hostname, const core::json& os,
                           std::string generated) {
  core::json d = checklist(score, antivirus, lifecycle, password);
  d["framework"] =
      "Baseline of common endpoint controls (CIS-style). It is a configuration self-assessment, not a certified CIS "
      "benchmark audit.";
  d["generated"] = std::move(generated);
  d["hostname"] = hostname;
  d["os"] = os;
  return d;
}

core::Envelope compliance(const core::Host& host) {
  // One after the other, each once, in this order.
  const core::json score = posture::score(host).value;
  const core::json av = antivirus(host).value;
  const core::json lc = lifecycle(host).value;
  const core::json pw = password_policy(host).value;
  // An unreadable host name, like a release without PRETTY_NAME, is passed on as null and does not
  // fail the report.
  const auto name = core::util::read_trimmed(host.path("/proc/sys/kernel/hostname"));
  const auto release = modules::system::os_release(host);
  const auto pretty = release.find("PRETTY_NAME");
  return modules::ok(compliance_data(score, av, lc, pw, name ? core::json(*name) : core::json(nullptr),
                                     pretty != release.end() ? core::json(pretty->second) : core::json(nullptr),
                                     core::util::iso_from_epoch(host.wall_ms() / 1000)));
}

}  // namespace compliance
