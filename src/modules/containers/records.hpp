#pragma once
// Pure readers of the Docker Engine's JSON (and Podman's list): each takes
// the engine's value as it came and builds a reply row. Fields are looked up
// by name; a missing field, or one of another type, gives null (or the
// stated fallback), never an error.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"

namespace containers {

// The first 12 bytes of an engine id (all of it when shorter, never cutting
// a character); null when `Id` is not text.
core::json short_id(const core::json& object);
// The first entry of `Names` with its leading slashes removed; null when
// there is none or it is not text.
core::json first_name(const core::json& object);

core::json container_row(const core::json& summary);
core::json mount_rows(const core::json& mounts);
core::json podman_row(const core::json& entry);

// "/info" and "/version" replies, the Compose version text (null when the
// plugin could not be asked) and whether podman is installed.
core::json overview_object(const core::json& info, const core::json& version, core::json compose, bool podman);

// The inspect record's health, restart and exit facts for one list row;
// the record is null when its inspect failed.
core::json health_row(const core::json& row, const core::json& record);

// The `ImageID` texts of a container list.
std::set<std::string> image_ids_in_use(const core::json& containers);
core::json image_row(const core::json& image, const std::set<std::string>& in_use);

// Volume name → (size, reference count) from a "/system/df" reply; −1 where
// the engine gives no whole number.
using VolumeUsage = std::map<std::string, std::pair<int64_t, int64_t>, std::less<>>;
VolumeUsage volume_usage(const core::json& system_df);
core::json volume_row(const core::json& volume, const VolumeUsage& usage, std::vector<std::string> used_by);
// The names of the containers of a list that mount the named volume, each
// once, in list order.
std::vector<std::string> volume_users_in(const core::json& containers, std::string_view volume);

core::json network_row(const core::json& network);

// The Compose reply: container rows grouped by project (sorted by name),
// the projects' working folders from a label-bearing container list, and
// what "docker compose ls" printed.
core::json compose_reply(const core::json& rows, const core::json& containers, core::json compose_ls);

// The tail count a log request asks for: 10 to 5000.
uint64_t log_tail(uint64_t lines);
// The text of a log body: the engine's multiplexed frames when it begins
// with one (stream 1 or 2), else the whole body; invalid UTF-8 becomes
// U+FFFD. A frame claiming more than remains ends at the body's end.
std::string decode_log(std::string_view body);

// One statistics row from a container summary and its one-shot statistics
// reply (null when it could not be read).
core::json stats_row(const core::json& container, const core::json& stats);

}  // namespace containers
