#include "modules/hardware/board.hpp"

#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "modules/hardware/secure_boot.hpp"

namespace hardware {

namespace fs = std::filesystem;

core::json dmi_field(const fs::path& root, std::string_view attribute) {
  auto v = core::util::read_trimmed(root / "sys/class/dmi/id" / attribute);
  return v ? core::json(std::move(*v)) : core::json(nullptr);
}

namespace {
using Fields = std::initializer_list<std::pair<const char*, std::string_view>>;
core::json group(const fs::path& root, Fields fields) {
  core::json out = core::json::object();
  for (const auto& [key, attribute] : fields) out[key] = dmi_field(root, attribute);
  return out;
}
}  // namespace

core::json board_report(const fs::path& root) {
  core::json out = core::json::object();
  out["system"] = group(root, {{"vendor", "sys_vendor"},
                               {"product", "product_name"},
                               {"version", "product_version"},
                               {"family", "product_family"},
                               {"sku", "product_sku"},
                               {"chassis_type", "chassis_type"}});
  out["board"] = group(root, {{"vendor", "board_vendor"}, {"name", "board_name"}, {"version", "board_version"}});
  out["bios"] = group(root, {{"vendor", "bios_vendor"},
                             {"version", "bios_version"},
                             {"date", "bios_date"},
                             {"release", "bios_release"},
                             {"ec_firmware", "ec_firmware_release"}});
  std::error_code ec;
  auto efi = fs::status(root / "sys/firmware/efi", ec);
  out["firmware_mode"] = !ec && fs::exists(efi) ? "UEFI" : "Legacy BIOS";
  out["secure_boot"] = hardware::secure_boot_state(root);
  out["serials"] = kSerialsHidden;
  return out;
}

core::Envelope board() { return core::envelope::ok(board_report("/")); }

}  // namespace hardware
