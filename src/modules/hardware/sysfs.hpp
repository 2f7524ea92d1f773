#pragma once
// The two ways the hardware readers take a sysfs attribute into a reply.
#include <filesystem>

#include "core/json_fwd.hpp"

namespace hardware {

// The file as trimmed text; null when missing, unreadable, not UTF-8 or blank.
core::json sysfs_text(const std::filesystem::path& file);
// The last component of a link's target (a driver's name); null when the
// path is no readable link.
core::json link_name(const std::filesystem::path& link);

}  // namespace hardware
