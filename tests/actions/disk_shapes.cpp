#include "disk_shapes.hpp"

#include "core/util/regex.hpp"
#include "core/util/validate.hpp"
#include "support/fixtures.hpp"

namespace disk_shapes {
namespace fs = std::filesystem;

std::optional<std::string> machine_disk() {
  static const core::util::Regex whole(R"(^(sd[a-z]{1,2}|vd[a-z]|nvme[0-9]+n[0-9]+|mmcblk[0-9]+|loop[0-9]+)$)",
                                       core::util::Regex::kDollarEndOnly);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/sys/block", ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Loop devices last: a real drive is the more natural shape.
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return !n.starts_with("loop"); });
  for (const auto& n : names) {
    std::string dev = "/dev/" + n;
    if (whole.search(n) && core::util::validate_block_device(dev)) return dev;
  }
  return std::nullopt;
}

std::string part(const std::string& disk, int n) {
  bool digit_end = !disk.empty() && disk.back() >= '0' && disk.back() <= '9';
  return disk + (digit_end ? "p" : "") + std::to_string(n);
}

nlohmann::json node(const std::string& path, const char* type, std::vector<std::string> mounts, nlohmann::json fstype,
                    const char* label, unsigned long long size) {
  nlohmann::json mp = nlohmann::json::array();
  for (const auto& m : mounts) mp.push_back(m);
  if (mounts.empty()) mp.push_back(nullptr);
  return {{"name", fs::path(path).filename().string()},
          {"path", path},
          {"type", type},
          {"size", size},
          {"fstype", fstype},
          {"mountpoints", mp},
          {"rm", false},
          {"hotplug", false},
          {"label", label ? nlohmann::json(label) : nlohmann::json(nullptr)},
          {"model", nullptr},
          {"tran", nullptr},
          {"pkname", nullptr}};
}

nlohmann::json answer(nlohmann::json disk, std::vector<nlohmann::json> children) {
  if (!children.empty()) disk["children"] = children;
  return {{"blockdevices", nlohmann::json::array({disk})}};
}

void write_tools(const fs::path& dir, const std::vector<std::string>& others) {
  auto script = [&](const std::string& name, const std::string& body) {
    zorq_test::write_file(dir / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  };
  script("lsblk", "echo \"$@\" >> '" + (dir / "lsblk.args").string() + "'\ncat '" + (dir / "lsblk.json").string() + "'\n");
  for (const auto& t : others) script(t, "exit 0\n");
}

}  // namespace disk_shapes
