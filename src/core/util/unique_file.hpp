#pragma once
// A new file under a name nothing in its folder has yet: "name.ext", then
// "name (1).ext", "name (2).ext" and so on. Made with O_EXCL and never
// through a link, so an existing file or a planted link is never written.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace core::util {

// A file name from outside (a page's suggestion): its last path piece,
// control characters dropped, at most 255 bytes; "download" when nothing
// usable is left.
std::string safe_file_name(std::string_view suggested);

// The name of the n-th try: n = 0 is the name itself; the number goes before
// the last extension ("a.tar (1).gz"), a leading dot is no extension.
std::string numbered_name(std::string_view name, unsigned n);

// Creates the file empty (mode 0600) in `dir` under the first free numbered
// name and returns its path; the reason when the folder refuses.
AppResult<std::filesystem::path> create_unique_file(const std::filesystem::path& dir, std::string_view name);

}  // namespace core::util
