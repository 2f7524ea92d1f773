// "drivers.recommendations" and "updates.drivers": what ubuntu-drivers
// suggests for this hardware.
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/drivers/drivers.hpp"
#include "modules/drivers/rows.hpp"
#include "modules/software/packages.hpp"

namespace drivers {

core::Envelope driver_recommendations(const core::Host& host) {
  if (!host.has_tool("ubuntu-drivers")) return core::envelope::missing("ubuntu-drivers");
  auto output = [&host](const std::vector<std::string>& args) {
    auto r = host.run("ubuntu-drivers", args, std::chrono::seconds(60));
    return r && r->code == 0 ? std::move(r->out) : std::string();
  };
  std::string list = output({"list"});
  std::string recommended = output({"list", "--recommended"});
  std::string devices = output({"devices"});
  core::json available = recommendation_rows(list, recommended, software::installed_package_names(host));
  std::string note = available.empty() ? "No additional proprietary drivers are needed for this hardware." : "";
  return core::envelope::ok(
      core::json{{"available", std::move(available)}, {"devices", std::move(devices)}, {"note", std::move(note)}});
}

}  // namespace drivers
