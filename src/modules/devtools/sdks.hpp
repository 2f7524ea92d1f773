#pragma once
// Side-by-side SDKs and tool-chains kept as version folders. Reads folder
// listings and two small files; runs nothing.
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace devtools {

// Appends {"kind", "version", "path"} for each folder (or link to one) in
// `folder`, hidden names left out, and "current" too when `skip_current`.
void add_sdk_dir(core::json& rows, std::string_view kind, const std::filesystem::path& folder, bool skip_current);

// "devtools.sdks": the list of SDK rows. The system folders are looked for
// below `root`. Never fails.
core::Envelope sdks(const core::Host& host);

}  // namespace devtools
