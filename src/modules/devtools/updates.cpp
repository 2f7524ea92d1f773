#include "modules/devtools/updates.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/util/json_members.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/inventory.hpp"
#include "modules/network/probe.hpp"
#include "modules/updates/sources.hpp"

namespace devtools {
using core::json;

namespace {

constexpr std::string_view kNote =
    "Tool updates are performed with each tool's own updater (rustup update, npm -g update, nvm install) or via "
    "Software/Updates for APT/Snap packages.";
// Listings of a few hundred packages at most; a tool pouring out more is cut.
constexpr size_t kOutputCap = 8 * 1024 * 1024;

// The output of a check that ended with one of `answers`, the exit codes the
// tool gives its findings; any other end is no finding.
std::optional<std::string> check_output(const core::Host& host, std::string_view tool,
                                        const std::vector<std::string>& args, std::chrono::seconds limit,
                                        std::initializer_list<int> answers) {
  auto program = find_tool(tool, host);
  if (!program) return std::nullopt;
  auto out = host.run_capped(*program, args, limit, kOutputCap);
  if (!out || out->stdout_cut || std::find(answers.begin(), answers.end(), out->code) == answers.end())
    return std::nullopt;
  return std::move(out->out);
}

}  // namespace

json update_checks(const UpdateOutputs& out, const json& snap_data) {
  json checks = json::array();
  if (out.rustup) checks.push_back({{"tool", "Rust toolchains"}, {"output", core::util::trim(*out.rustup)}});
  if (out.npm) {
    checks.push_back({{"tool", "npm global packages"}, {"outdated", core::json_io::parse_or_null(*out.npm)}});
  }
  if (out.pipx) {
    json lines = json::array();
    for (std::string_view line : core::util::split_lines(*out.pipx)) lines.push_back(std::string(line));
    checks.push_back({{"tool", "pipx"}, {"installed", std::move(lines)}});
  }
  checks.push_back({{"tool", "Snap-packaged developer tools"}, {"refreshes", snap_data}});
  return checks;
}

core::Envelope updates(const core::Host& host) {
  using std::chrono::seconds;
  // npm, pipx, rustup and the snap store all ask servers on the internet.
  if (network::local_only()) return network::unsupported(network::kLocalOnlyReason);
  // rustup check ends 100 when an update is available, npm outdated 1 when a
  // package is outdated: both have answered then.
  const auto rustup = check_output(host, "rustup", {"check"}, seconds(30), {0, 100});
  const auto npm = check_output(host, "npm", {"outdated", "-g", "--json"}, seconds(40), {0, 1});
  const auto pipx = check_output(host, "pipx", {"list", "--short"}, seconds(20), {0});
  const json snap = updates::snap_refreshes().value;
  UpdateOutputs out;
  if (rustup) out.rustup = *rustup;
  if (npm) out.npm = *npm;
  if (pipx) out.pipx = *pipx;
  return core::envelope::ok({{"checks", update_checks(out, core::util::member_or_null(snap, "data"))},
                             {"note", kNote}});
}

}  // namespace devtools
