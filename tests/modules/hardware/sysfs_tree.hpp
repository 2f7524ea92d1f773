#pragma once
// Fake sysfs trees under a temporary root for the hardware readers: USB
// devices with interface folders and driver links, block entries, network
// interfaces.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace hw_tree {
namespace fs = std::filesystem;

inline void attrs(const fs::path& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& [name, text] : files) zorq_test::write_file(folder / name, text);
}

// A link `at` pointing to a driver folder named `driver` (created under
// <root>/sys/bus/drivers), as the kernel makes them.
inline void driver_link(const fs::path& root, const fs::path& at, const std::string& driver) {
  fs::path target = root / "sys/bus/drivers" / driver;
  fs::create_directories(target);
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

struct UsbInterface {
  std::string klass;   // "" for no bInterfaceClass file
  std::string driver;  // "" for no driver link
};

inline fs::path usb_device(const fs::path& root, const std::string& bus_path,
                           const std::map<std::string, std::string>& files,
                           const std::vector<UsbInterface>& interfaces = {}) {
  fs::path dev = root / "sys/bus/usb/devices" / bus_path;
  attrs(dev, files);
  fs::create_directories(dev / "power");
  for (size_t i = 0; i < interfaces.size(); ++i) {
    fs::path itf = dev / (bus_path + ":1." + std::to_string(i));
    fs::create_directories(itf);
    if (!interfaces[i].klass.empty()) zorq_test::write_file(itf / "bInterfaceClass", interfaces[i].klass + "\n");
    if (!interfaces[i].driver.empty()) driver_link(root, itf / "driver", interfaces[i].driver);
  }
  return dev;
}

inline void block_entry(const fs::path& root, const std::string& name) {
  fs::create_directories(root / "sys/class/block" / name);
}

}  // namespace hw_tree
