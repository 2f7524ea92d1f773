#pragma once
// The names inside an archive, as the distribution's own archive tools list
// them; the planner checks them before an archive is extracted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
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
core::AppResult<ArchiveListing> archive_list(const core::Host& host, std::string_view path);

// The test program for a path's lower-cased ending (.zip, .gz/.tgz, .xz,
// .zst, .bz2; anything else is listed by tar as its test), with arguments.
struct ArchiveTool {
  std::string program;
  std::vector<std::string> args;
};
ArchiveTool archive_test_tool(std::string_view path);

// A link member: a symbolic link to `target` (as stored), or a hard link to
// the member named `target`.
struct ArchiveLink {
  std::string name;
  std::string target;
  bool hard = false;
  bool operator==(const ArchiveLink&) const = default;
};

// The link members of "tar -tvf" output whose lines list `names` (the plain
// listing) in the same order; nothing when the two do not line up, so that
// no link goes unseen.
std::optional<std::vector<ArchiveLink>> links_from_tar_verbose(std::string_view output,
                                                               const std::vector<std::string>& names);
// The names of the symbolic-link members in "unzip -Z" output whose entries
// list `names` in the same order; nothing when they do not line up.
std::optional<std::vector<std::string>> zip_link_names(std::string_view output, const std::vector<std::string>& names);

// The link members of an archive whose plain listing is `listing`
// ("tar -tvf", or "unzip -Z" and "unzip -p" for each link's target); an
// error when they cannot all be read.
core::AppResult<std::vector<ArchiveLink>> archive_links(const core::Host& host, std::string_view path,
                                                        const ArchiveListing& listing);

// "files.archive_list": the names, or the listing's error.
core::AppResult<core::json> archive_names(const core::Host& host, std::string_view path);
// "files.archive_test": whether the test passed, its output and the count.
core::Envelope archive_test(const core::Host& host, std::string_view path);

}  // namespace files
