#pragma once
// The user's global Git configuration as a developer needs it: version,
// identity, signing, default branch, credential helper, a plain-text
// credentials file, plain-language issues and every setting, secrets masked.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace devtools {

// A value as shown: "••••" for a token, a password or a credential URL,
// otherwise redacted.
std::string shown_git_value(std::string_view key, std::string_view value);
// {"key", "value"} per "key=value" line of `git config --list`, in order;
// lines without "=" are skipped.
core::json git_config_rows(std::string_view listing);
// The rest of the first line that begins with key and "=".
std::optional<std::string> git_value(std::string_view listing, std::string_view key);
// The data of "devtools.git" over the listing, the version and the file test.
core::json git_data(std::string_view listing, const std::optional<std::string>& version, bool credentials_file);

// "devtools.git"; missing_dependency when git cannot be found. `root` as for
// find_tool.
core::Envelope git(const core::Host& host);

}  // namespace devtools
