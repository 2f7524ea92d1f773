/*
 * Gathers what is known about kernels: installed packages, images in /boot, pending updates and
 * what autoremove would take away. kernels runs the two slow APT simulations side by side and
 * hands their results to kernels_data, which adds the quicker reads and builds the object. The row
 * builders work on given text or records only. A source that fails leaves its field empty, and the
 * others are still filled.
 */
#include "modules/updates/kernels.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include <nlohmann/json.hpp>

#include "modules/software/apt_sim.hpp"
#include "core/exec.hpp"
#include "modules/software/apt_reads.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/numbers.hpp"
#include "core/util/text.hpp"
#include "modules/software/packages.hpp"

namespace updates {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(30);
constexpr const char* kPolicy =
    "Kernel cleanup uses APT autoremove, which always keeps the running kernel and the most recent previous "
    "kernel as a recovery option.";

// A command that did not run and one that exited non-zero both give the empty text, so callers
// can't tell failure from no output.
std::string tool_output(const core::Host& host, std::string_view program, const std::vector<std::string>& args) {
  auto r = host.run(program, args, kToolTimeout);
  return r && r->code == 0 ? std::move(r->out) : std::string();
}

}  // namespace

core::json kernel_rows(std::string_view listing, std::string_view running) {
  core::json rows = core::json::array();
  for (std::string_view line : core::util::split_lines(listing)) {
    // The shared installed test: a kernel on hold ("hi") is installed too.
    if (line.size() < 2 || !software::is_installed_status(line)) continue;
    auto cols = core::util::split_fields(line);
    if (cols.size() < 4 || cols[1].empty()) continue;
    // Fewer than three digits means no kernel version in the name: "linux-image-generic" has none
    // and is dropped, "linux-image-6.8.0-45-generic" has five and stays.
    if (std::count_if(cols[1].begin(), cols[1].end(), [](char c) { return c >= '0' && c <= '9'; }) < 3) continue;
    // A row is running when its name ends in the kernel release, as "linux-image-6.8.0-45-generic"
    // does for "6.8.0-45-generic". The empty check matters because every name ends with the empty
    // text, which would mark all rows.
    rows.push_back({{"package", std::string(cols[1])},
                    {"running", !running.empty() && cols[1].ends_with(running)},
                    {"size", software::kib_bytes(cols[3])},
                    {"version", std::string(cols[2])}});
  }
  return rows;
}

core::json kernel_updates(const std::vector<UpgradablePackage>& records) {
  core::json rows = core::json::array();
  for (const auto& r : records)
    if (is_kernel_package(r.name)) rows.push_back({{"name", r.name}, {"to", r.to}});
  return rows;
}

core::json kernel_image_names(const core::Host& host) {
  core::json out = core::json::array();
  DIR* dir = ::opendir((host.path("/boot")).c_str());
  if (!dir) return out;
  while (const struct dirent* de = ::readdir(dir)) {
    std::string name = core::util::repair_utf8(std::string_view(de->d_name));
    // The trailing dash leaves out a plain "vmlinuz" link. Names keep readdir's order, which is
    // not sorted.
    if (name.size() >= 8 && name.starts_with("vmlinuz-")) out.push_back(std::move(name));
  }
  ::closedir(dir);
  return out;
}

core::json kernels_data(const core::Host& host, const std::vector<std::string>& autoremove_removed,
                        const std::vector<UpgradablePackage>& upgradable) {
  // Read first because kernel_rows compares against it; when it can't be read, no row is marked
  // running.
  const std::string running = core::util::read_trimmed(host.path("/proc/sys/kernel/osrelease")).value_or("");
  // dpkg-query prints the four columns in the order kernel_rows indexes them: status, package,
  // version, size in KiB. Change the format and the indexes together.
  core::json installed = kernel_rows(
      tool_output(host, "dpkg-query",
                  {"-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\t${Installed-Size}\n", "linux-image-*"}),
      running);
  core::json removable = core::json::array();
  // Autoremove lists every package it would remove, so only the kernel ones are kept.
  for (const auto& name : autoremove_removed)
    if (is_kernel_package(name)) removable.push_back(name);
  std::vector<std::string> policy = actions::plan::apt_cache_options(host);
  policy.insert(policy.end(), {"policy", "linux-generic", "linux-generic-hwe-24.04"});
  // The candidates change with the package state only: asked once per state.
  auto read = software::apt_read(host, "apt-cache", policy, kToolTimeout);
  std::string meta = read && read->code == 0 ? std::move(read->out) : std::string();
  return {{"boot_images", kernel_image_names(host)},
          {"installed", std::move(installed)},
          {"metapackages", std::move(meta)},
          {"pending_updates", kernel_updates(upgradable)},
          {"policy", kPolicy},
          {"removable_by_autoremove", std::move(removable)},
          {"running", running}};
}

core::Envelope kernels(const core::Host& host) {
  // Two different simulations: the autoremove one runs beside the full
  // upgrade's (each takes seconds, mostly apt reading its lists).
  auto autoremove = [&host] { return actions::plan::apt_preview(host, {"autoremove"}).removed; };
  // The thread holds host by reference. A future from std::async waits for its thread when
  // destroyed, so even an exception below can't let the thread outlive this call.
  std::future<std::vector<std::string>> removed;
  try {
    removed = std::async(std::launch::async, autoremove);
  } catch (const std::system_error&) {
    // No thread to spare: one after the other.
    removed = std::async(std::launch::deferred, autoremove);
  }
  // Runs on this thread while the autoremove simulation works on its own. In the deferred case
  // that simulation starts only at removed.get() below, which also rethrows whatever it threw.
  auto upgradable = upgradable_packages(host, KeptBack::skip);
  return core::envelope::ok(kernels_data(host, removed.get(), upgradable));
}

}  // namespace updates
