/*
 * Gathers the board report by reading single DMI attribute files into named groups, then adds the
 * boot mode, the Secure Boot state and a fixed text in place of serial numbers. An attribute that
 * can't be read becomes null under its key, so the groups have the same keys on every machine.
 */
#include "modules/hardware/board.hpp"

#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "modules/hardware/secure_boot.hpp"

namespace hardware {

namespace fs = std::filesystem;

core::json dmi_field(const core::Host& host, std::string_view attribute) {
  auto v = core::util::read_trimmed(host.path("/sys/class/dmi/id") / attribute);
  return v ? core::json(std::move(*v)) : core::json(nullptr);
}

namespace {
using Fields = std::initializer_list<std::pair<const char*, std::string_view>>;
// Each pair is the reply's key, then the attribute's file name; {"vendor", "sys_vendor"} puts the
// text of sys_vendor under "vendor".
core::json group(const core::Host& host, Fields fields) {
  core::json out = core::json::object();
  for (const auto& [key, attribute] : fields) out[key] = dmi_field(host, attribute);
  return out;
}
}  // namespace

core::json board_report(const core::Host& host) {
  core::json out = core::json::object();
  out["system"] = group(host, {{"vendor", "sys_vendor"},
                               {"product", "product_name"},
                               {"version", "product_version"},
                               {"family", "product_family"},
                               {"sku", "product_sku"},
                               {"chassis_type", "chassis_type"}});
  out["board"] = group(host, {{"vendor", "board_vendor"}, {"name", "board_name"}, {"version", "board_version"}});
  out["bios"] = group(host, {{"vendor", "bios_vendor"},
                             {"version", "bios_version"},
                             {"date", "bios_date"},
                             {"release", "bios_release"},
                             {"ec_firmware", "ec_firmware_release"}});
  std::error_code ec;
  auto efi = fs::status(host.path("/sys/firmware/efi"), ec);
  // The mode rests only on whether the efi entry exists. A failed lookup sets ec and also counts
  // as "Legacy BIOS".
  out["firmware_mode"] = !ec && fs::exists(efi) ? "UEFI" : "Legacy BIOS";
  out["secure_boot"] = hardware::secure_boot_state(host);
  // A constant, with no file behind it; the groups above must not name serial or UUID attributes
  // if this text is to stay true.
  out["serials"] = kSerialsHidden;
  return out;
}

core::Envelope board(const core::Host& host) { return core::envelope::ok(board_report(host)); }

}  // namespace hardware
