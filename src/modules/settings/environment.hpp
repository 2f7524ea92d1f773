#pragma once
// What programs started from the desktop inherit: the environment of this
// process with secrets masked, the files that can set variables, and the
// search path taken apart. Read-only; never fails.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace settings {

// The names an environment.d file sets: the text before the first "=" of
// each line that has one, trimmed. Values are never kept.
std::vector<std::string> environment_d_names(std::string_view text);

// "devtools.env": {"environment_d", "note", "sources", "variables"}. The
// system files are looked for below `root` and shown as absolute paths.
core::Envelope env(const core::Host& host);

// "devtools.path": {"entries", "shadowed"} from this process's PATH, its
// absolute folders looked for on the host.
core::Envelope path(const core::Host& host);

}  // namespace settings
