#pragma once
// What the backup page shows about the machine: backup tools and GPG
// identities, proposed destinations, the space each job takes, and the
// tools that write recovery media.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace backup {

// The user ids (field 10 of the "uid:" lines) of `gpg --list-keys
// --with-colons` output, redacted, in output order.
std::vector<std::string> gpg_user_ids(std::string_view colons);

// "network", "external" or "local" for a mounted file system.
std::string_view destination_kind(std::string_view mount, std::string_view fstype);
// The destination rows of a "storage.usage" data list; `root_on_disk` tells
// whether a disk holds "/" (the home folder is taken to live there).
core::json mount_destination_rows(const core::json& usage_data, bool root_on_disk);
// One row per entry of /run/user/{uid}/gvfs, in directory order.
core::json gvfs_destination_rows(const core::Host& host, unsigned uid);

// The first field of `du -sb` output as a number, or nothing.
std::optional<uint64_t> du_bytes(std::string_view output);

// Queries.
core::Envelope tools(const core::Host& host);
core::Envelope destinations(const core::Host& host);
core::Envelope storage_analysis(const core::Host& host);
core::Envelope recovery_media(const core::Host& host);

}  // namespace backup
