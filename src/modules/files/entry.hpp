#pragma once
// The one record every file browser query shows an entry as, and the two
// queries of the folder view: one folder level and one entry in depth.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace core::json_stream {
struct Streamed;
}  // namespace core::json_stream

namespace files {

using NameMap = std::map<uint32_t, std::string>;

// The entry's own metadata (a link as the link) as a JSON object; nothing
// when that metadata cannot be read.
std::optional<core::json> file_entry(const std::filesystem::path& path, const NameMap& names);

// Lower-cased text after the last "." that is not the first character; the
// empty text for a trailing dot; nothing without one.
std::optional<std::string> extension(std::string_view name);

// "files.list": one level, folders first, then by lower-cased name (stable).
// The entries are written as they are produced; list is the same reply as a
// value.
core::json_stream::Streamed list_rows(const core::Host& host, std::string_view path, bool hidden);
core::Envelope list(const core::Host& host, std::string_view path, bool hidden);

// The orders a window of a listing can be asked in; folders always come first.
enum class ListSort : uint8_t { name, size, modified };
std::optional<ListSort> list_sort(std::string_view key);

struct ListWindow {
  uint64_t offset = 0;
  uint64_t limit = 0;
  ListSort sort = ListSort::name;
  bool desc = false;
};

// "files.list" with a window: rows offset to offset + limit of the folder in
// the order asked, each with only what a row of the folder view shows
// ("dir", "modified", "name", "owner", "perm", "size", "symlink", and
// "link_target" for a link), with "count" (all rows), "offset", "sort" and
// "desc" beside the members of the whole listing. The folder is read once
// for the windows asked within a few seconds, again when it changed.
core::Envelope list_window(const core::Host& host, std::string_view path, bool hidden, const ListWindow& window);
// Whether the first window of a big folder starts a look at its other rows
// (on by default): a process that answers one query and ends turns it off.
void look_ahead(bool on);
// Drops the folders kept for windows, and ends the looks at their other
// rows that the first windows of big folders started in the background.
void forget_kept_listings();
// "files.props": the record with type, sizes, inode data, attributes, owner
// package, permission bits and access-control list.
core::Envelope props(const core::Host& host, std::string_view path);

// The package dpkg names for a path, also under its usr-merge alias
// (/bin <-> /usr/bin, /sbin <-> /usr/sbin, /lib <-> /usr/lib); nothing when
// neither is known. "diversion by" lines are not owners.
std::optional<std::string> owned_by_package(const core::Host& host, const std::string& path);
// The other spelling of a path on a usr-merged system, or nothing.
std::optional<std::string> usr_alias(std::string_view path);
// The owner from one dpkg -S output: the first line that is not a diversion
// note, up to its first ":".
std::optional<std::string> package_from_search(std::string_view output);

}  // namespace files
