#include "modules/devtools/updates.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/ports.hpp"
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

namespace {
json rust_row(std::string_view out) { return {{"tool", "Rust toolchains"}, {"output", core::util::trim(out)}}; }
json npm_row(std::string_view out) {
  return {{"tool", "npm global packages"}, {"outdated", core::json_io::parse_or_null(out)}};
}
json pipx_row(std::string_view out) {
  json lines = json::array();
  for (std::string_view line : core::util::split_lines(out)) lines.push_back(std::string(line));
  return {{"tool", "pipx"}, {"installed", std::move(lines)}};
}
json snap_row(const json& snap_data) { return {{"tool", "Snap-packaged developer tools"}, {"refreshes", snap_data}}; }

// The window's "devtools_updates_progress" event; nothing without a window.
void tell_progress(const json& payload) {
  if (const auto* e = core::ports::event_emitter()) (*e)(kProgressEvent, payload);
}
}  // namespace

json update_checks(const UpdateOutputs& out, const json& snap_data) {
  json checks = json::array();
  if (out.rustup) checks.push_back(rust_row(*out.rustup));
  if (out.npm) checks.push_back(npm_row(*out.npm));
  if (out.pipx) checks.push_back(pipx_row(*out.pipx));
  checks.push_back(snap_row(snap_data));
  return checks;
}

core::Envelope updates(const core::Host& host) {
  using std::chrono::seconds;
  // npm, pipx, rustup and the snap store all ask servers on the internet.
  if (network::local_only()) return network::unsupported(network::kLocalOnlyReason);
  // The checks run one after the other, as their rows are ordered; each row
  // is on screen as soon as its check has answered.
  constexpr size_t kChecks = 4;
  size_t done = 0;
  auto finished = [&](json row) {
    json payload{{"done", ++done}, {"total", kChecks}};
    if (!row.is_null()) payload["check"] = std::move(row);
    tell_progress(payload);
  };
  // rustup check ends 100 when an update is available, npm outdated 1 when a
  // package is outdated: both have answered then.
  const auto rustup = check_output(host, "rustup", {"check"}, seconds(30), {0, 100});
  finished(rustup ? rust_row(*rustup) : json());
  const auto npm = check_output(host, "npm", {"outdated", "-g", "--json"}, seconds(40), {0, 1});
  finished(npm ? npm_row(*npm) : json());
  const auto pipx = check_output(host, "pipx", {"list", "--short"}, seconds(20), {0});
  finished(pipx ? pipx_row(*pipx) : json());
  const json snap = core::util::member_or_null(updates::snap_refreshes(host).value, "data");
  finished(snap_row(snap));
  UpdateOutputs out;
  if (rustup) out.rustup = *rustup;
  if (npm) out.npm = *npm;
  if (pipx) out.pipx = *pipx;
  return core::envelope::ok({{"checks", update_checks(out, snap)}, {"note", kNote}});
}

}  // namespace devtools
