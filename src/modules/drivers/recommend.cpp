// "drivers.recommendations" and "updates.drivers": what ubuntu-drivers
// suggests for this hardware.
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include <fmt/core.h>

#include "core/caps.hpp"
#include "core/envelope.hpp"
#include "core/exec.hpp"
#include "core/util/descriptors.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/software/packages.hpp"

namespace drivers {

namespace {
// The hint for the release of the machine asked about, which need not be the
// one this process runs on.
core::Envelope missing_here(const core::Host& host, std::string_view tool) {
  // An os-release that cannot be read leaves distro empty, and pkg_for is then asked without a
  // release.
  const auto os = core::util::read_file(host.path("/etc/os-release"));
  const std::string distro = os ? core::caps::os_release_value(*os, "ID") : std::string();
  const std::string_view package = core::exec::pkg_for(tool, distro);
  // Without a package to name there is nothing to install, so the status is Unsupported instead of
  // MissingDependency and the text carries no apt command.
  if (package.empty())
    return core::envelope::avail(core::envelope::Status::Unsupported,
                                 fmt::format("{} is not installed, and {}", tool, core::exec::no_package_text(tool, distro)),
                                 nullptr);
  return core::envelope::avail(core::envelope::Status::MissingDependency,
                               fmt::format("{} is not installed. Install with: sudo apt install {}", tool, package),
                               nullptr);
}
}  // namespace

// The tool is looked for first, so a machine without it gets the install hint and none of the
// three runs starts.
core::Envelope driver_recommendations(const core::Host& host) {
  if (!host.has_tool("ubuntu-drivers")) return missing_here(host, "ubuntu-drivers");
  // A run that cannot start, times out or exits non-zero gives an empty string. The limit counts
  // per run and the runs follow one another, so the three may take up to three minutes.
  auto output = [&host](const std::vector<std::string>& args) {
    auto r = host.run("ubuntu-drivers", args, std::chrono::seconds(60));
    return r && r->code == 0 ? std::move(r->out) : std::string();
  };
  std::string list = output({"list"});
  std::string recommended = output({"list", "--recommended"});
  std::string devices = output({"devices"});
  core::json available = recommendation_rows(list, recommended, software::installed_package_names(host));
  // Has to be worked out before the return below moves available away.
  std::string note = available.empty() ? "No additional proprietary drivers are needed for this hardware." : "";
  return core::envelope::ok(
      core::json{{"available", std::move(available)}, {"devices", std::move(devices)}, {"note", std::move(note)}});
}

}  // namespace drivers
