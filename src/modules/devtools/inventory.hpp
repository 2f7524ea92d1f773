#pragma once
// Which developer tools, editors, JVMs, Python interpreters and Node.js
// versions this machine has. Read-only: folders are listed, files tested and
// each tool's version command run; nothing is cached.
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "modules/devtools/tables.hpp"

namespace devtools {

// The full path of a developer tool: NVM_BIN, the per-user tool folders and
// the newest nvm install first, then the system folders. Runs nothing.
// `root` holds the absolute tool folder ("/" on a live system).
std::optional<std::string> find_tool(std::string_view command, const core::Host& host);

// First non-blank line of a version command's output, trimmed, at most 160
// characters.
std::string version_line(std::string_view output);

// One probe thread per TOOLS row; the handles in table order.
std::vector<std::future<core::json>> spawn_tool_probes(const core::Host& host);

// python3.N names, the interpreters a folder holds.
bool is_python_binary(std::string_view name);
std::vector<std::string> python_binary_names(const std::filesystem::path& folder);

// "devtools.inventory": {"tools", "ides", "jvms", "python_interpreters",
// "node_versions"}. `root` holds /usr/lib/jvm, /usr/bin, /usr/local/bin and
// /snap/bin. Never fails.
core::Envelope inventory(const core::Host& host);

// "devtools.node_versions": nvm, fnm and volta installs of the home folder,
// nvm's default alias and the system node's version. Never fails.
core::Envelope node_versions(const core::Host& host);

}  // namespace devtools
