#pragma once
// Disk shapes for the disk plans: lsblk records built around one real device
// of this machine (the device validator wants the path to exist), and fake
// tools that answer with them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace disk_shapes {

// A whole disk of this machine that the block-device validator accepts
// (/dev/vda, /dev/sda, /dev/nvme0n1 ...); nothing when there is none.
std::optional<std::string> machine_disk();

// Partition n of a disk: "/dev/sdb" + 1, "/dev/nvme0n1" + "p1".
std::string part(const std::string& disk, int n);

// One lsblk entry.
nlohmann::json node(const std::string& path, const char* type, std::vector<std::string> mounts = {},
                    nlohmann::json fstype = nullptr, const char* label = nullptr, unsigned long long size = 1048576);
// lsblk's whole answer for a disk with these children.
nlohmann::json answer(nlohmann::json disk, std::vector<nlohmann::json> children = {});

// Writes small scripts into `dir`: lsblk prints <dir>/lsblk.json and appends
// its arguments to <dir>/lsblk.args; every other tool named exits 0.
void write_tools(const std::filesystem::path& dir, const std::vector<std::string>& others);

}  // namespace disk_shapes
