#pragma once
// Which tools and facilities the machine has, and the OS verdict.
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

std::vector<Capability> detect();
json detect_json();
json os_support();

// Pieces of the verdict, exposed for fixtures.
std::string os_release_value(std::string_view text, std::string_view key);
json os_support_from(std::string_view os_release_text);

}  // namespace core::caps
