#include "modules/software/repair.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "modules/software/apt_sim.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/http.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "modules/mod.hpp"
#include "modules/software/apt.hpp"
#include "modules/software/history.hpp"
#include "modules/software/snaps.hpp"

namespace software {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr std::string_view kStatusFormat = "-f=${db:Status-Abbrev} ${Package}\n";

std::optional<core::exec::CommandOutput> run_tool(const core::Host& host, std::string_view program,
                                                  const std::vector<std::string>& args) {
  auto out = host.run(program, args, kTimeout);
  if (!out) return std::nullopt;
  return std::move(*out);
}

std::string dpkg_status_listing(const core::Host& host) {
  auto out = run_tool(host, "dpkg-query", {"-W", std::string(kStatusFormat)});
  return out && out->code == 0 ? out->out : std::string();
}

std::string dpkg_audit(const core::Host& host) {
  auto out = run_tool(host, "dpkg", {"--audit"});
  // A check command: 1 is "problems found", printed; 2 and above are failures.
  return out && out->code <= 1 ? out->out : std::string();
}

}  // namespace

std::vector<HeldLock> held_locks(std::string_view proc_locks) {
  std::vector<HeldLock> out;
  for (auto line : core::util::split_lines(proc_locks)) {
    // "N: CLASS MODE TYPE PID MAJ:MIN:INODE START END"
    auto words = core::util::split_words(line);
    if (words.size() < 6 || words[1] == "->") continue;
    if (auto id = core::util::parse_lock_id(words[5])) out.push_back(*id);
  }
  return out;
}

bool dpkg_locked(const core::Host& host) {
  auto text = core::util::read_file(host.path("/proc/locks"));
  if (!text) return false;
  auto locks = held_locks(*text);
  for (const char* name : {"/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"}) {
    // O_PATH: the lock files are root's alone to open, but naming one needs
    // only the right to search its folder.
    core::util::UniqueFd fd(::open(host.path(name).c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0) continue;
    auto want = core::util::lock_id(fd.get());
    if (want && std::find(locks.begin(), locks.end(), *want) != locks.end()) return true;
  }
  return false;
}

core::json residual_names(std::string_view listing) {
  core::json out = core::json::array();
  for (auto line : core::util::split_lines(listing)) {
    if (line.size() < 2 || !line.starts_with("rc")) continue;
    auto words = core::util::split_words(line);
    if (words.size() >= 2) out.push_back(std::string(words[1]));
  }
  return out;
}

core::json local_names(std::string_view listing) {
  core::json out = core::json::array();
  for (auto line : core::util::split_lines(listing)) {
    if (line.find("[installed,local]") == std::string_view::npos) continue;
    out.push_back(std::string(line.substr(0, line.find('/'))));
  }
  return out;
}

core::json failure_guidance(std::string_view audit, const core::json& half_installed, const core::json& apt_failures,
                            const core::json& snap_failures) {
  core::json out = core::json::array();
  if (!core::util::trim_view(audit).empty() || !half_installed.empty())
    out.push_back(
        "Run 'Finish interrupted installations' (dpkg --configure -a), then 'Repair broken dependencies' (apt -f "
        "install).");
  if (!apt_failures.empty())
    out.push_back(
        "Open the failed transaction to see the error; common causes are a full disk, a broken third-party repository "
        "or a conflicting file.");
  if (!snap_failures.empty())
    out.push_back("For snap errors, retry the operation; check free space in /var/lib/snapd and network connectivity.");
  return out;
}

core::Envelope orphans(const core::Host& host) {
  // The tools are independent; each runs on its own thread.
  auto autoremove =
      std::async(std::launch::async, [&host] { return actions::plan::apt_preview(host, {"autoremove"}).removed; });
  auto listing = std::async(std::launch::async, [&host] { return dpkg_status_listing(host); });
  auto audit = std::async(std::launch::async, [&host] { return dpkg_audit(host); });
  auto check = std::async(std::launch::async,
                          [&host] { return run_tool(host, "apt-get", {"check", "-q", "-o", "Debug::NoLocking=1"}); });
  auto local = std::async(std::launch::async, [&host] {
    auto out = run_tool(host, "apt", {"list", "--installed"});
    return out && out->code == 0 ? out->out : std::string();
  });
  core::json removable = core::json::array();
  for (auto& n : autoremove.get()) removable.push_back(n);
  auto checked = check.get();
  return modules::ok(
      {{"autoremovable", std::move(removable)},
       {"residual_config", residual_names(listing.get())},
       {"audit", audit.get()},
       {"apt_check_ok", checked && checked->code == 0},
       {"apt_check_output", checked ? checked->err + checked->out : std::string()},
       {"obsolete_or_local", local_names(local.get())},
       {"note",
        "'Local/obsolete' packages are installed but not available from any configured repository (manually installed "
        ".debs or removed PPAs)."}});
}

core::Envelope failed_installs(const core::Host& host) {
  auto audit = std::async(std::launch::async, [&host] { return dpkg_audit(host); });
  auto listing = std::async(std::launch::async, [&host] { return dpkg_status_listing(host); });
  auto hist = std::async(std::launch::async, [&host] { return history_data(host); });
  core::json half = core::json::array();
  const std::string status = listing.get();  // the lines are views into it
  for (auto line : core::util::split_lines(status))
    if (is_abnormal_state(line)) half.push_back(std::string(line));
  auto h = hist.get();
  auto apt_failures = failed_history_entries(h.contains("apt") ? h["apt"] : core::json::array(), 20);
  auto snap_failures = failed_snap_changes(h.contains("snap") ? h["snap"] : core::json::array(), 20);
  auto audit_text = audit.get();
  auto guidance = failure_guidance(audit_text, half, apt_failures, snap_failures);
  return modules::ok({{"dpkg_audit", std::move(audit_text)},
                      {"half_installed", std::move(half)},
                      {"failed_apt_transactions", std::move(apt_failures)},
                      {"failed_snap_changes", std::move(snap_failures)},
                      {"dpkg_locked", dpkg_locked(host)},
                      {"guidance", std::move(guidance)}});
}

}  // namespace software
