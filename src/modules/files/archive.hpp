#pragma once
// The names inside an archive, as the distribution's own archive tools list
// them; the planner checks them before an archive is extracted.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace files {

// The most names a listing keeps.
inline constexpr size_t kArchiveListMax = 100000;

struct ArchiveListing {
  std::vector<std::string> names;  // in the tool's order
  bool cut = false;                // the tool listed more than kArchiveListMax
  bool operator==(const ArchiveListing&) const = default;
};

// Whether a file name ends in ".zip", in any case: such archives go to unzip.
bool is_zip_name(std::string_view path);

// The lines of a listing program's output, at most kArchiveListMax of them.
ArchiveListing listing_from_output(std::string_view output);

// "unzip -Z1 -- path" for a name ending in ".zip" (any case), else
// "tar -tf path"; 30 s. A failed run is its error; a non-zero exit is
// invalid_input "Cannot read archive: {standard error, trimmed}".
core::AppResult<ArchiveListing> archive_list(std::string_view path);

// The test program for a path's lower-cased ending (.zip, .gz/.tgz, .xz,
// .zst, .bz2; anything else is listed by tar as its test), with arguments.
struct ArchiveTool {
  std::string program;
  std::vector<std::string> args;
};
ArchiveTool archive_test_tool(std::string_view path);

// "files.archive_list": the names, or the listing's error.
core::AppResult<core::json> archive_names(std::string_view path);
// "files.archive_test": whether the test passed, its output and the count.
core::Envelope archive_test(std::string_view path);

}  // namespace files
