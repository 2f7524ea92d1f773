#pragma once
// Which tools and facilities the host has, and the OS verdict; a host over a
// fixture tree stands in for the machine in tests.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace core::caps {

struct Capability {
  std::string id;
  std::string name;
  std::string status;
  std::string reason;
  std::optional<std::string> install;
  std::string features;

  json to_json() const;
};

// The 41 rows, in their fixed order.
std::vector<Capability> detect(const Host& host);
json detect_json(const Host& host);
// From the host's /etc/os-release, its session's environment and the asking
// account's id.
json os_support(const Host& host);
// Why the service behind a row's installed program ("systemd", "journald",
// "busctl") does not answer here, or nothing: a machine (or container) not
// started by systemd has systemctl, journalctl and busctl with nothing
// behind them.
std::optional<std::string_view> silent_service(const Host& host, std::string_view id);

// Pieces of the verdict, exposed for fixtures.
std::string os_release_value(std::string_view text, std::string_view key);
json os_support_from(std::string_view os_release_text, const Host& host = core::host());

}  // namespace core::caps
