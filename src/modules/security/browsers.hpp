#pragma once
// The privacy preferences of the user's browser profiles
// ("security.browsers"): every Firefox profile, package and snap, and the
// default profile of the Chromium family. Files only; nothing judged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"

namespace security {

// The eight Firefox rows of a prefs.js text (none: every default).
core::json firefox_settings(const std::optional<std::string>& prefs);
// The value at a "/a/b" pointer through objects only; null when absent.
core::json pointer_value(const core::json& doc, std::string_view pointer);
// The seven Chromium-family rows of a Preferences document (values copied).
core::json chromium_settings(const core::json& doc);

// [{"browser", "profile", "settings"}] under `home`, in visiting order.
core::json browser_profiles(const std::filesystem::path& home);
// "security.browsers" over the profiles under `home`, and under the user's
// own home folder.
core::Envelope browsers_in(const std::filesystem::path& home);
core::Envelope browsers(const core::Host& host);

}  // namespace security
