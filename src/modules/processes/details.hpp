#pragma once
// Everything shown about one process: its row, where its program comes from,
// its status lines, open files, working folder, the number of environment
// variables (never their values), limits and sockets.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace processes {

// One member per "key: value" line of /proc/<pid>/status: the key as it is,
// the value trimmed; a later key replaces an earlier one.
core::json status_members(std::string_view text);
// The non-empty pieces between NUL bytes of /proc/<pid>/environ.
size_t environment_count(std::string_view bytes);
// The link target without any trailing " (deleted)".
std::string without_deleted(std::string target);

struct DetailsSources {
  core::Host host;
  std::function<std::vector<core::json>()> snapshot;
  std::function<core::Envelope()> connections;
  std::function<core::json(std::string_view)> origin;
};

// "unsupported" when /proc/<pid> is missing; "partial" when the fd folder
// cannot be listed (another user's process).
core::Envelope details(uint32_t pid, const DetailsSources& sources);
core::Envelope details(const core::Host& host, uint32_t pid);

}  // namespace processes
