#pragma once
// Arms of the file browser's kinds: copy, move, rename, trash, delete,
// shred, folders, permissions, owners, links, archives and Trash restore.
// Included by arms.hpp; Machine comes from there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/plan.hpp"
#include "core/error.hpp"

namespace actions::plan {

struct Machine;

// file_copy, or file_move when `move`.
core::AppResult<Plan> file_transfer(const std::vector<std::string>& sources, const std::string& dest, bool overwrite,
                                    bool move, const Machine& m);
core::AppResult<Plan> file_rename(const std::string& path, const std::string& new_name);
core::AppResult<Plan> bulk_rename(const std::vector<std::string>& paths, const std::string& find,
                                  const std::string& replace);
core::AppResult<Plan> file_trash(const std::vector<std::string>& paths);
core::AppResult<Plan> file_delete(const std::vector<std::string>& paths);
core::AppResult<Plan> file_shred(const std::vector<std::string>& paths, const Machine& m);
core::AppResult<Plan> make_folder(const std::string& path);
core::AppResult<Plan> change_mode(const std::string& path, const std::string& mode, bool recursive);
core::AppResult<Plan> change_owner(const std::string& path, const std::string& owner,
                                   const std::optional<std::string>& group,
                                   bool recursive);
core::AppResult<Plan> make_symlink(const std::string& target, const std::string& link);
// trash_empty, and cleanup_user or cleanup_system (`system`).
core::AppResult<Plan> trash_empty(const Machine& m);
core::AppResult<Plan> cleanup(const std::vector<std::string>& categories, bool system);
core::AppResult<Plan> archive_create(const std::vector<std::string>& sources, const std::string& dest,
                                     const std::string& format, const Machine& m);
core::AppResult<Plan> archive_extract(const std::string& archive, const std::string& dest, const Machine& m);
core::AppResult<Plan> trash_restore(const std::vector<std::string>& ids);

// ---- path texts, taken apart by components ----

// The pieces between "/", without empty and "." pieces.
std::vector<std::string_view> path_pieces(std::string_view path);
// The last piece, or nothing for "/" (and the like).
std::optional<std::string_view> final_name(std::string_view path);
// The path without its last piece ("/" for a piece right below the root).
std::string parent_text(std::string_view path);
// Whether `inner` is `outer` or lies below it, piece by piece.
bool within_path(std::string_view inner, std::string_view outer);
// `path` relative to `base` ("." for the base itself), or `path` unchanged
// when it does not lie inside `base`.
std::string relative_to(std::string_view path, std::string_view base);

// The unsafe entries' message list: ["a", "b"] with quotes, backslashes
// and control characters escaped by a backslash.
std::string quoted_list(const std::vector<std::string>& names);
// An archive entry that would land outside the folder it is extracted into:
// an absolute name, or one with a ".." piece.
bool unsafe_entry(std::string_view name);

}  // namespace actions::plan
