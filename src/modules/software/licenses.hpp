#pragma once
// The licence inventory ("software.licenses"): the "License:" names of every
// installed package's copyright file and the licence snapd reports for each
// snap, with a count per licence.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace software {

// The values of the lines that begin with "License:", trimmed, 1 to 79 bytes;
// unsorted, duplicates kept.
core::json copyright_licenses(std::string_view text);

// The packages of a "${db:Status-Abbrev}\t${Package}\t${Version}" listing
// (installed or held) with the licences of their copyright files under
// `doc_root`, then the snaps; the summary counted over both.
core::json licenses_data(std::string_view listing, const std::filesystem::path& doc_root, const core::json& snaps);

core::Envelope licenses(const core::Host& host);

}  // namespace software
