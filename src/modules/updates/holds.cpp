/*
 * Asks dpkg and APT about the state of the package database. holds turns apt-mark's output into a
 * list and reports a failed run as a tool failure, while broken always answers ok and puts what
 * its two checks found into the data. hold_names and broken_of do the parsing and judging on given
 * output, without running anything.
 */
#include "modules/updates/holds.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/software/apt_reads.hpp"
#include "modules/software/apt_sim.hpp"
#include "core/tool_failure.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace updates {
namespace {
constexpr auto kToolTimeout = std::chrono::seconds(30);
}  // namespace

core::json hold_names(std::string_view output) {
  core::json out = core::json::array();
  for (auto line : core::util::split_lines(output)) out.push_back(std::string(line));
  return out;
}

core::Envelope holds(const core::Host& host) {
  auto r = host.run("apt-mark", {"showhold"}, kToolTimeout);
  // Two ways to fail: the command gave no result, or it ran and exited non-zero. Both carry an
  // empty array as data, so the data is a list either way.
  if (!r) return core::envelope::tool_failure(r.error(), core::json::array());
  if (r->code != 0) return core::envelope::tool_failure(core::exec::classify_failure("apt-mark", *r), core::json::array());
  return modules::ok(hold_names(r->out));
}

core::json broken_of(const std::optional<std::string>& audit, const std::optional<core::exec::CommandOutput>& check) {
  const std::string audit_text = audit.value_or("");
  // check is tested before it is dereferenced; an APT check that gave no result makes the state
  // unhealthy.
  const bool healthy = core::util::trim_view(audit_text).empty() && check && check->code == 0;
  // "apt_check" joins both output streams, and is null rather than empty when the check gave no
  // result.
  return {{"healthy", healthy},
          {"dpkg_audit", audit_text},
          {"apt_check", check ? core::json(check->out + check->err) : core::json(nullptr)},
          {"recommendation", healthy ? "Package database is consistent."
                                     : "Use 'Finish interrupted installations' then 'Repair broken dependencies'."}};
}

core::Envelope broken(const core::Host& host) {
  std::optional<std::string> audit;
  // A check command: 1 is "problems found", printed; 2 and above are failures.
  if (auto r = host.run("dpkg", {"--audit"}, kToolTimeout); r && r->code <= 1) audit = std::move(r->out);
  std::optional<core::exec::CommandOutput> check;
  std::vector<std::string> args = actions::plan::apt_cache_options(host);
  // Debug::NoLocking lets the check run without taking APT's locks. Its exit code is not tested
  // here: broken_of needs the failing run to judge it.
  args.insert(args.end(), {"check", "-q", "-o", "Debug::NoLocking=1"});
  if (auto r = software::apt_read(host, "apt-get", args, kToolTimeout)) check = std::move(*r);
  return modules::ok(broken_of(audit, check));
}

}  // namespace updates
