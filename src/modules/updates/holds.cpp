#include "modules/updates/holds.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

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

core::Envelope holds() {
  auto r = core::exec::run("apt-mark", {"showhold"}, kToolTimeout);
  return modules::ok(hold_names(r ? std::string_view(r->stdout) : std::string_view()));
}

core::json broken_of(const std::optional<std::string>& audit, const std::optional<core::exec::CommandOutput>& check) {
  const std::string audit_text = audit.value_or("");
  const bool healthy = core::util::trim_view(audit_text).empty() && check && check->code == 0;
  return {{"healthy", healthy},
          {"dpkg_audit", audit_text},
          {"apt_check", check ? core::json(check->stdout + check->stderr) : core::json(nullptr)},
          {"recommendation", healthy ? "Package database is consistent."
                                     : "Use 'Finish interrupted installations' then 'Repair broken dependencies'."}};
}

core::Envelope broken() {
  std::optional<std::string> audit;
  if (auto r = core::exec::run("dpkg", {"--audit"}, kToolTimeout)) audit = std::move(r->stdout);
  std::optional<core::exec::CommandOutput> check;
  if (auto r = core::exec::run("apt-get", {"check", "-q", "-o", "Debug::NoLocking=1"}, kToolTimeout))
    check = std::move(*r);
  return modules::ok(broken_of(audit, check));
}

}  // namespace updates
