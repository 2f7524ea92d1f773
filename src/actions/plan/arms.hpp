#pragma once
// The planner's arms, each over the fields of its kind. An arm checks its
// fields in a fixed order (the first failure is the answer), reads what the
// preview needs and returns the finished plan.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/plan.hpp"
#include "modules/software/apt_sim.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "modules/containers/engine.hpp"

namespace actions::plan {

// What the arms read of the machine: the host's files, the APT change preview
// and the Docker Engine. Tests put fixtures in their place.
struct Machine {
  core::Host host;
  std::function<AptPreview(const std::vector<std::string>& args)> preview = {};
  containers::Engine docker = {};
  AptPreview simulate(const std::vector<std::string>& args) const;
};

// ---- packages, repositories and updates ----

// What apt says `args` would do, for every plan that installs, removes,
// upgrades or repairs packages with it. Refused when apt gave no answer (it
// could not run, its lock is held, it ended with an error) or when an
// essential package would go.
core::AppResult<AptPreview> guarded_simulation(const Machine& m, const std::vector<std::string>& args);
// The simulated removals carried in the plan, and so in what the user
// confirms and the helper checks again; a warning naming those the plan does
// not `remove` by name; Critical with the phrase "REMOVE" when a core
// package is among them.
void guard_removals(Plan& p, const std::vector<std::string>& removed, const std::vector<std::string>& remove = {});

core::AppResult<Plan> apt_update_index();
core::AppResult<Plan> apt_install(const std::vector<std::string>& packages, const Machine& m = {});
// apt_remove, or apt_reinstall when `reinstall` (which never purges).
core::AppResult<Plan> apt_remove(const std::vector<std::string>& packages, bool purge, bool reinstall,
                                 const Machine& m = {});
core::AppResult<Plan> apt_upgrade(const std::vector<std::string>& packages, const Machine& m = {});
core::AppResult<Plan> apt_full_upgrade(const Machine& m = {});
core::AppResult<Plan> apt_download_only();
core::AppResult<Plan> apt_autoremove(bool purge, const Machine& m = {});
core::AppResult<Plan> apt_clean(const Machine& m = {});
core::AppResult<Plan> apt_hold(const std::string& package, bool hold);
core::AppResult<Plan> apt_fix_broken(const Machine& m = {});
core::AppResult<Plan> dpkg_configure();
// add_ppa, or remove_ppa when `add` is false.
core::AppResult<Plan> ppa(const std::string& ppa, bool add);
core::AppResult<Plan> set_auto_updates(bool enabled, bool download, uint32_t interval_days, const Machine& m = {});
core::AppResult<Plan> set_update_schedule(const std::string& on_calendar);

// ---- disks, partitions and mounts ----

enum class MediaOp { Mount, Unmount, PowerOff };
core::AppResult<Plan> removable_media(MediaOp op, const std::string& device);
core::AppResult<Plan> fsck(const std::string& device, bool repair, const Machine& m = {});
core::AppResult<Plan> format(const std::string& device, const std::string& fstype, const std::string& label,
                             const Machine& m = {});
core::AppResult<Plan> partition_create(const std::string& disk, uint64_t start_mib, uint64_t end_mib,
                                       const std::string& fstype, const std::optional<std::string>& new_table,
                                       const Machine& m = {});
core::AppResult<Plan> partition_delete(const std::string& disk, uint32_t number, const Machine& m = {});
core::AppResult<Plan> partition_grow(const std::string& disk, uint32_t number, uint64_t end_mib,
                                     const Machine& m = {});
core::AppResult<Plan> luks_close(const std::string& mapper, const Machine& m = {});
core::AppResult<Plan> secure_erase_device(const std::string& device, const Machine& m = {});
core::AppResult<Plan> disk_benchmark(const std::string& dir, uint64_t size_mb, const Machine& m = {});
core::AppResult<Plan> smart_self_test(const std::string& device, const Machine& m = {});

}  // namespace actions::plan

#include "actions/plan/arms_files.hpp"
#include "actions/plan/arms_network.hpp"
#include "actions/plan/arms_services.hpp"
#include "actions/plan/arms_software.hpp"
#include "actions/plan/arms_system.hpp"
