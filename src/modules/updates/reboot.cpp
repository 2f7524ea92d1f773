/*
 * Decides whether a restart is due and whether a newer release is offered. For the restart,
 * reboot_data combines the distribution's flag file with a comparison of the running kernel
 * against the greatest image version in /boot, both reduced to their digit runs. For the release,
 * release_upgrade first checks the local-only preference and only then lets release_data run the
 * upgrader's check. Missing files and failed runs become null, false or empty values in the data.
 */
#include "modules/updates/reboot.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/store/prefs.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/network/probe.hpp"
#include "modules/system/overview.hpp"

namespace updates {
namespace fs = std::filesystem;
namespace {

constexpr const char* kReleaseHow =
    "Distribution upgrades are interactive and run through Ubuntu's own upgrader. Use 'Open Software Updater' or "
    "run 'sudo do-release-upgrade' in a terminal. Back up first.";

// Everything between digits only separates the runs: "6.8.0-100-generic" gives 6, 8, 0, 100.
std::vector<uint64_t> digit_runs(std::string_view s) {
  std::vector<uint64_t> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      const uint64_t d = static_cast<uint64_t>(s[i] - '0');
      // Tests before multiplying, since v * 10 + d would wrap silently. With v at
      // 1844674407370955161 a next digit 5 still fits 64 bits, while 6 does not. After an overflow
      // the loop keeps consuming digits, so the tail of the run is not taken for a second number.
      if (v > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) v = v * 10 + d;
    }
    out.push_back(overflow ? 0 : v);
  }
  return out;
}

bool metadata_readable(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

// A file of the machine as text, invalid bytes replaced; nothing when it
// cannot be read.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = core::util::read_regular_file(p, 16u << 20);
  if (!bytes) return std::nullopt;
  return core::util::repair_utf8(std::move(*bytes));
}

}  // namespace

std::optional<std::string> kernel_version_of_image(std::string_view name) {
  if (name.size() < 8 || !name.starts_with("vmlinuz-")) return std::nullopt;
  return std::string(name.substr(8));
}

// Equal here means the same numbers, not the same text: "6.8.0-31-generic" and
// "6.8.0-31-lowlatency" compare equal.
std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto x = digit_runs(a), y = digit_runs(b);
  return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

std::optional<std::string> newest_boot_kernel(const core::Host& host) {
  std::optional<std::string> newest;
  DIR* dir = ::opendir((host.path("/boot")).c_str());
  if (!dir) return newest;
  while (const struct dirent* de = ::readdir(dir)) {
    auto v = kernel_version_of_image(core::util::repair_utf8(std::string_view(de->d_name)));
    // readdir promises no order, so every entry is compared with the best so far. An image without
    // digits in its version has an empty run list and loses to any that has some.
    if (v && (!newest || compare_versions(*v, *newest) >= 0)) newest = std::move(v);
  }
  ::closedir(dir);
  return newest;
}

core::json reboot_data(const core::Host& host) {
  const bool flag = metadata_readable(host.path("/var/run/reboot-required"));
  core::json packages = core::json::array();
  if (auto text = read_text(host.path("/var/run/reboot-required.pkgs")))
    for (auto line : core::util::split_lines(*text)) packages.push_back(std::string(line));
  // The kernel ends this file with a line break, which would spoil the text comparison with the
  // image version.
  const std::string running = core::util::read_trimmed(host.path("/proc/sys/kernel/osrelease")).value_or("");
  const auto newest = newest_boot_kernel(host);
  // Needs a strictly greater version, so an image of another flavour with the same numbers does
  // not ask for a restart.
  const bool newer = newest && *newest != running && compare_versions(*newest, running) > 0;
  core::json scheduled = nullptr;
  if (auto text = read_text(host.path("/run/systemd/shutdown/scheduled"))) scheduled = std::move(*text);
  // Either sign is enough for "required"; the flag and the kernel result are also given separately
  // so a reader can tell which one applied.
  return {{"required", flag || newer},
          {"flag_file", flag},
          {"packages", std::move(packages)},
          {"running_kernel", running},
          {"newest_installed_kernel", newest ? core::json(*newest) : core::json(nullptr)},
          {"kernel_newer_installed", newer},
          {"scheduled", std::move(scheduled)}};
}

core::Envelope reboot_required(const core::Host& host) { return modules::ok(reboot_data(host)); }

core::json release_data(const core::Host& host) {
  core::json output = nullptr;
  bool available = false;
  if (host.has_tool("do-release-upgrade")) {
    auto r = host.run("do-release-upgrade", {"-c"}, std::chrono::seconds(30));
    if (r) {
      // Exit code 0 is what counts as an offered release. Any other code still keeps the text of
      // both streams, so the reason is visible; if the tool could not be run, the output stays
      // null.
      available = r->code == 0;
      output = r->out + r->err;
    }
  }
  const auto os = modules::system::os_release(host);
  auto pretty = os.find("PRETTY_NAME");
  return {{"current", pretty == os.end() ? core::json(nullptr) : core::json(pretty->second)},
          {"available", available},
          {"output", std::move(output)},
          {"tool_installed", host.has_tool("do-release-upgrade")},
          {"how", kReleaseHow}};
}

// The check asks the release server: refused in local-only mode, as the
// network tests are.
core::Envelope release_upgrade(const core::Host& host) {
  // Checked before release_data is called, because that call is what starts the upgrader.
  if (core::store::load_prefs().local_only)
    return modules::avail(modules::Status::Unsupported, network::kLocalOnlyReason, nullptr);
  return modules::ok(release_data(host));
}

}  // namespace updates
