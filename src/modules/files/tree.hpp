#pragma once
// The file browser's tree walks: search, type analysis and folder comparison.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/util/walk_skips.hpp"

namespace files {

// "files.search": a bounded walk keeping entries that pass the filters of
// the argument object (wrong types are ignored).
core::Envelope search(const core::Host& host, std::string_view path, const core::json& args);

// One of the thirteen category names for a lower-cased extension.
std::string_view type_category(std::string_view ext);
// "files.types": regular files per category and per extension.
core::Envelope type_analysis(std::string_view path);

struct IndexEntry {
  uint64_t size = 0;
  int64_t mtime = 0;
  bool is_dir = false;
  bool operator==(const IndexEntry&) const = default;
};
// Relative path to facts, in byte order.
using FolderIndex = std::map<std::string, IndexEntry>;
// The comparison reply data of two indexes.
core::json compare_indexes(const FolderIndex& a, const FolderIndex& b);
// "files.compare_dirs".
core::Envelope compare_dirs(std::string_view a, std::string_view b);

}  // namespace files
