#pragma once
// Which tools and facilities the machine has, and the OS verdict. The machine
// is read under a root folder ("/" in production) so a fixture tree can stand
// in for it; programs are found by the command runner's lookup.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
std::vector<Capability> detect(const std::filesystem::path& root = "/");
json detect_json(const std::filesystem::path& root = "/");
// From <root>/etc/os-release, the session's environment and the user id.
json os_support(const std::filesystem::path& root = "/");

// Pieces of the verdict, exposed for fixtures.
std::string os_release_value(std::string_view text, std::string_view key);
json os_support_from(std::string_view os_release_text);

}  // namespace core::caps
