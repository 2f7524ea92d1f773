#pragma once
// Nine pass/warn checks of a developer's setup, read from the other
// developer queries, the container overview, the SSH keys and the inotify
// watch limit.
#include <filesystem>
#include <optional>
#include <string>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace devtools {

// What the checks look at: each reply's "data" (or status) as it came.
struct HealthInputs {
  const core::json& tools;       // the inventory's "tools"
  const core::json& git;         // the Git reply's "data"
  const core::json& path;        // the PATH reply's "data"
  bool docker_available = false; // the container overview answered "available"
  const core::json& ssh;         // the SSH key reply's "data"
  std::optional<std::string> max_user_watches;  // the file's trimmed text
};

// The nine {"check", "status", "detail"} rows in their fixed order.
core::json health_checks(const HealthInputs& in);

// "devtools.health": {"checks"}. /proc lies below `root`. Never fails.
core::Envelope health(const core::Host& host);

}  // namespace devtools
