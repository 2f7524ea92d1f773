#pragma once
// The APT package sources ("software.repos"): one-line ".list" entries and
// deb822 ".sources" stanzas, the signing-key files and the legacy keyring.
// Read from the host's files; no program runs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The value of the first line of a stanza that begins with "field:" (no
// leading blank), trimmed; continuation lines are not read.
std::optional<std::string> deb822_field(std::string_view stanza, std::string_view field);

// An address with its password hidden: "scheme://user:secret@host" becomes
// "scheme://user:***@host", wherever such an address stands in the text.
std::string mask_credentials(std::string_view text);

// The entries of one file's text, by its path; the texts stay unmasked, for
// the health checks. `file` decides the format.
core::json source_entries(const std::string& file, std::string_view text);

// The whole reply data, unmasked (for the checks that read the addresses).
core::json repos_data(const core::Host& host);
// The same with every address masked, as it leaves the module.
core::json masked_repos(const core::json& data);

core::Envelope repos(const core::Host& host);

}  // namespace software
