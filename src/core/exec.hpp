#pragma once
// The one door to external programs: lookup in fixed system folders (never
// PATH, never a shell), the tool-to-package table, and the runners.
#include <optional>
#include <string>
#include <string_view>

namespace core::exec {

// A name with a "/" is a path used as given when it exists; a bare name is
// looked up in the fixed folders, first regular file wins.
std::optional<std::string> find_program(std::string_view name);
bool command_exists(std::string_view name);
// The distribution package providing a tool, or "the package providing it".
std::string_view pkg_for(std::string_view tool);

}  // namespace core::exec
