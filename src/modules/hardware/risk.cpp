/*
 * Tells whether a kernel module is critical by looking its name up in a fixed list, after bringing
 * the name to the underscore spelling.
 */
#include "modules/hardware/risk.hpp"

#include <algorithm>
#include <array>

namespace hardware {
namespace {

// Entries must be spelled with "_", or they would never match, and the array size must follow the
// number of entries.
constexpr std::array<std::string_view, 41> kCriticalModules = {
    "i915",      "amdgpu",        "radeon",   "nouveau",   "nvidia",     "nvidia_drm",
    "nvidia_modeset", "nvme",     "nvme_core", "ahci",     "libahci",    "ext4",
    "btrfs",     "xfs",           "vfat",     "usbcore",   "xhci_hcd",   "xhci_pci",
    "ehci_hcd",  "dm_mod",        "dm_crypt", "drm",       "drm_kms_helper", "hid",
    "usbhid",    "hid_generic",   "sd_mod",   "scsi_mod",  "apparmor",   "crc32c_intel",
    "efivarfs",  "loop",          "overlay",  "squashfs",  "kvm",        "virtio_blk",
    "virtio_net", "virtio_pci",   "e1000e",   "r8169",     "iwlwifi"};

}  // namespace

std::string module_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// The match is exact: "virtio-blk" is found as virtio_blk, while "nvidia_uvm" is not covered by
// "nvidia".
bool is_critical_module(std::string_view name) {
  const std::string m = module_name(name);
  return std::find(kCriticalModules.begin(), kCriticalModules.end(), m) != kCriticalModules.end();
}

}  // namespace hardware
