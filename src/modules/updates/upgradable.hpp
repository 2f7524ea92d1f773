#pragma once
// Pending APT upgrades, worked out offline from APT simulations.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"

namespace updates {

struct UpgradablePackage {
  std::string name;
  std::string from;    // installed version
  std::string to;      // candidate version
  std::string origin;  // archive text of the candidate
  bool security = false;
  bool kept_back = false;  // in the full upgrade but not in the plain one
  bool operator==(const UpgradablePackage&) const = default;
};

// Whether a package is a kernel: its image, modules, headers or a flavour's
// meta package. Other "linux-" packages are not ("linux-libc-dev" holds
// headers for programs, "linux-perf" is a tool, "linux-firmware" firmware).
bool is_kernel_package(std::string_view name);
// One "Inst " line of a simulation, or nothing.
std::optional<UpgradablePackage> parse_inst_line(std::string_view line);
// Every record whose name the plain upgrade does not list is kept back.
void mark_kept_back(std::vector<UpgradablePackage>& records, const std::set<std::string>& upgrade_names);
std::vector<std::string> record_names(const std::vector<UpgradablePackage>& records);
// The records of a dist-upgrade simulation's output, marked against the
// plain upgrade's output unless `mark` is false (then none is kept back).
std::vector<UpgradablePackage> upgradable_from(std::string_view dist_upgrade, std::string_view upgrade,
                                               bool mark = true);

// Whether the plain upgrade would do just what this full upgrade's output
// says: it installs no new package, removes none and leaves nothing behind
// ("0 not upgraded"). Then no record is kept back and the plain upgrade's own
// simulation (seconds of CPU) is not needed.
bool plain_upgrade_same(std::string_view dist_upgrade);

// Standard output of "apt-get -s -q ARG"; nothing when it cannot run.
using Simulate = std::function<std::optional<std::string>(const std::string& arg)>;
// Whether the records say which are kept back; the counts, the kernels and
// the changelog need only the full upgrade's records.
enum class KeptBack { mark, skip };
// The records of the dist-upgrade simulation. With KeptBack::mark, the plain
// upgrade is simulated too unless plain_upgrade_same says it would change
// nothing. A simulation that throws or cannot run counts as empty output,
// except that a plain upgrade that failed marks nothing kept back (it says
// nothing about what it would have left).
std::vector<UpgradablePackage> upgradable_packages(const Simulate& simulate, KeptBack kept = KeptBack::mark);
// The same through the planner's simulation cache, or why the list is
// unknown: apt-get is missing (missing_dependency) or its full-upgrade
// simulation failed (command_failed, apt-get's own words as the detail).
// An empty list that is not known to be empty is no answer.
core::AppResult<std::vector<UpgradablePackage>> upgradable_known(const core::Host& host,
                                                                 KeptBack kept = KeptBack::mark);
// Never fails: through the planner's simulation cache.
std::vector<UpgradablePackage> upgradable_packages(const core::Host& host, KeptBack kept = KeptBack::mark);

// When the package lists were last refreshed (seconds since the epoch): the
// newest modification time of var/lib/apt/lists, its "partial" folder and
// var/lib/apt/periodic/update-success-stamp under `root`. A refresh where
// every source answers "Hit" changes no list but touches the stamp.
std::optional<uint64_t> lists_refreshed_at(const core::Host& host);

}  // namespace updates
