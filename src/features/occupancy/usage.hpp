#pragma once
// What each user occupies: processor and memory of the running processes,
// home-folder sizes, and who owns the files under a folder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/envelope.hpp"
#include "core/json_fwd.hpp"
#include "modules/users/accounts.hpp"
#include "modules/users/host.hpp"

namespace occupancy {

using users::Host;
using users::PasswdEntry;

// Process rows summed per "user" ("?" when not text), in byte order of the
// name: [{"cpu", "memory", "processes", "user"}].
core::json user_resources(const std::vector<core::json>& process_rows);
// "users.resources" over the processes of the host.
core::Envelope resources(const core::Host& host);

// {"filesystem", "home", "readable", "size", "user"}; filesystem is
// {"free", "total"} of the filesystem holding the home, or null.
core::json home_usage_row(const PasswdEntry& entry, bool readable, std::optional<uint64_t> size,
                          std::optional<std::pair<uint64_t, uint64_t>> total_free);
// "users.disk": one row per human account; "partial" when a home folder
// cannot be listed.
core::Envelope disk_usage(const Host& host);

}  // namespace occupancy
