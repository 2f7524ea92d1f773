#pragma once
// Health of the configured APT sources ("updates.repo_health"), offline:
// sources whose Release file was not downloaded at the last refresh, deb822
// sources without a key, missing key files, sources configured twice and the
// legacy global keyring. Runs no program.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace updates {

// The file-name form APT gives a URI under /var/lib/apt/lists: scheme and
// user information dropped, trailing "/" dropped, the characters APT quotes
// written "%xx" (lower-case hex), then every "/" turned into "_".
// "https://deb.nodesource.com/node_20.x" gives "deb.nodesource.com_node%5f20.x".
std::string index_name_prefix(std::string_view uri);
// APT's quoting of one path piece (a suite), "/" turned into "_".
std::string index_name_piece(std::string_view text);
// Whether the lists hold the Release file of `uri` for one of `suites`:
// PREFIX_dists_SUITE_InRelease or _Release. A flat suite (ending in "/")
// or no suite at all: any file beginning with the prefix and ending in
// "InRelease" or "_Release".
bool release_downloaded(const std::vector<std::string>& list_names, std::string_view uri,
                        const std::vector<std::string>& suites);

// The data over the unmasked data of software.repos, the file names of the
// lists folder and files under `root` (key files, the legacy keyring).
// Addresses leave with their passwords masked.
core::json repo_health_of(const core::json& repos_data, const std::vector<std::string>& list_names,
                          const core::Host& host);
core::json repo_health_data(const core::Host& host);
core::Envelope repo_health(const core::Host& host);

}  // namespace updates
