#pragma once
// What the settings queries take from the machine besides the shared
// readers: whole files as text, the program's environment and the standard
// output of a tool.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace settings {

// The whole file as UTF-8 text; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path);
// The same, with "" for a file that cannot be read.
std::string text_or_empty(const std::filesystem::path& path);
// A variable of this process as a JSON text; null when unset or not UTF-8.
core::json env_value(const core::Host& host, const char* name);
// Standard output of the program, whatever its exit code, with the 30-second
// time-out of the settings queries; nothing when it cannot be run.
std::optional<std::string> tool_output(const core::Host& host, std::string_view program,
                                       const std::vector<std::string>& args);
// The output trimmed, or null.
core::json trimmed_output(const core::Host& host, std::string_view program, const std::vector<std::string>& args);
// The lines of a text that pass a test, unchanged, as a JSON array.
core::json lines_where(std::string_view text, bool (*test)(std::string_view));

}  // namespace settings
