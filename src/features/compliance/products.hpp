#pragma once
// Which endpoint-protection products from a fixed list are installed and
// running ("security.antivirus"). Detection only: nothing is scanned.
#include <filesystem>
#include <span>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace compliance {

struct SecurityProduct {
  std::string_view name;
  std::span<const std::string_view> paths;     // any one existing means installed
  std::span<const std::string_view> services;  // without ".service"
};

// The newest modification time of the "*.cvd" and "*.cld" entries of
// `folder` as local RFC 3339 text; null when there is none.
core::json clamav_signatures(const std::filesystem::path& folder);

// The reply's data with the host's product paths and ClamAV folder;
// services are asked through its systemctl.
core::json antivirus_data(const core::Host& host);
core::Envelope antivirus(const core::Host& host);

}  // namespace compliance
