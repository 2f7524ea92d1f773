#pragma once
// The desktop's own lists as the file browser shows them: the trash, the
// places, the recently used files and this system's own file operations.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace files {

// Percent decoding: "%" and two hex digits is that byte, anything else is
// copied; the bytes are read as UTF-8 with U+FFFD for invalid sequences.
std::string url_decode(std::string_view text);

// The home trash folder of the host's account: ~/.local/share/Trash.
std::filesystem::path trash_dir(const core::Host& host);
// The item id of an info file name: one ".trashinfo" ending removed; nothing
// for the ids "", "." and "..", which name no item.
std::optional<std::string> trash_id(std::string_view file_name);
// "original_path" and "deleted" from one trash info text.
struct TrashInfo {
  std::optional<std::string> path;
  std::optional<std::string> deleted;
};
TrashInfo parse_trash_info(std::string_view text);
// The items of a trash folder (sorted newest deletion first) and their total.
core::json trash_items(const std::filesystem::path& trash);
// "files.trash".
core::Envelope trash(const core::Host& host);
// Item count and total bytes of the home trash; runs no gsettings and walks
// no other volume.
std::pair<uint64_t, uint64_t> trash_summary(const core::Host& host);

// One place per bookmark line of a GTK bookmarks text ("file://" only).
core::json bookmark_places(std::string_view text);
// "files.places".
core::Envelope places(const core::Host& host);

// The value of an attribute in one bookmark's text, without XML parsing.
std::optional<std::string> xbel_attr(std::string_view element, std::string_view name);
// The recent-file rows of an XBEL text: newest "modified" first, at most 300.
core::json recent_rows(std::string_view xbel);
// "files.recent".
core::Envelope recent(const core::Host& host);
// Whether a history entry is one of the file browser's or cleanup's own.
bool is_file_activity(const core::json& entry);
// "files.activity".
core::Envelope activity(const core::Host& host);

// "files.recovery".
core::Envelope recovery_options(const core::Host& host);

}  // namespace files
