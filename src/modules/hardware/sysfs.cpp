/*
 * Turns a sysfs file's text or a link's target name into JSON, with null instead of an error for
 * whatever cannot be read.
 */
#include "modules/hardware/sysfs.hpp"

#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace hardware {
namespace fs = std::filesystem;
using core::json;

json sysfs_text(const fs::path& file) {
  auto text = core::util::read_trimmed(file);
  return text ? json(std::move(*text)) : json(nullptr);
}

json link_name(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return nullptr;
  // The target is read, not followed, so a dangling link still yields its last component.
  std::string name = target.filename().string();
  if (name.empty()) return nullptr;
  return core::util::repair_utf8(std::move(name));
}

}  // namespace hardware
