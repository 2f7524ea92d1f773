#pragma once
// One folder's entries as the system lists them, for the audits that read
// fixed folders of the machine: the folder is opened without following a
// link in its last component, entries are looked at with fstatat on the
// folder's descriptor and never followed.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/util/walk.hpp"

namespace security {

struct DirEntry {
  std::string name;          // the bytes as listed
  unsigned char type = 0;    // d_type; DT_UNKNOWN resolved with fstatat
};

// The folder opened read-only as a folder, no link followed; an empty fd
// when it cannot be.
core::util::UniqueFd open_folder(const std::filesystem::path& path);

// Entries in listing order ("." and ".." left out); nothing when the folder
// cannot be opened.
std::optional<std::vector<DirEntry>> list_folder(const std::filesystem::path& path);
std::vector<DirEntry> list_folder_fd(int dirfd);

// The entry's own status (a link is not followed); nothing when unreadable.
std::optional<struct stat> stat_entry(int dirfd, const std::string& name);

// The name as JSON text: invalid UTF-8 replaced by U+FFFD.
std::string name_text(const std::string& bytes);

}  // namespace security
