#pragma once
// Package search ("software.search") in the APT catalogue, the Snap Store, the
// Flatpak remotes or the installed software, and the text helpers it uses.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// Letters and numbers of any script and " -_.+", the first 64 kept.
std::string sanitize_query(std::string_view query);
// (name, summary) of an apt-cache search line, split at the first " - ".
std::optional<std::pair<std::string, std::string>> split_search_line(std::string_view line);
// One row of "flatpak search" output (application, name, description,
// version, remotes); nothing below five tab-separated fields.
std::optional<core::json> flatpak_search_row(std::string_view line);
// Whether the row's "name", or else its "summary", holds the lower-cased
// query once lower-cased itself.
bool matches_query(const core::json& row, std::string_view lowered_query);
// One row from one element of snapd's find result.
core::json snap_search_row(const core::json& snap);
// The query as it goes into snapd's "q=" parameter: every byte outside
// letters, digits and "-._~" percent-encoded, a space as "+".
std::string snap_query_value(std::string_view query);

// The APT rows of apt-cache search output (first 300 lines), sorted.
core::json apt_search_rows(std::string_view output, std::string_view query,
                           const std::function<bool(const std::string&)>& installed);

core::Envelope search(const core::Host& host, std::string_view q, std::string_view source);

}  // namespace software
