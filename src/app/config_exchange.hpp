#pragma once
// The configuration as one portable file: "app.export_config" writes the six
// configuration files into a bundle, "app.import_config" checks every member
// as its own save would before it replaces anything.
#include <array>
#include <string>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace app {

inline constexpr std::array<std::string_view, 6> CONFIG_FILES = {
    "settings.json",           "alert-rules.json", "automations.json", "backup-jobs.json",
    "cleanup-exclusions.json", "appimages.json"};

inline constexpr std::string_view kConfigFormat = "zorq-config-v1";

// {"path"}; the webhook address masked unless include_secrets.
core::AppResult<core::Envelope> export_config(const std::string& dest, bool include_secrets);
// {"imported", "previous_backed_up_to"}.
core::AppResult<core::Envelope> import_config(const std::string& path);

// The checks of import alone, in the bundle's order: nothing on success, else
// "{file}: {message}". `files` is the bundle's "files" object; members named
// in CONFIG_FILES are checked, and the alert rules' masked address is
// replaced in place by the stored one (or removed) as its save would.
core::AppResult<void> check_bundle(core::json& files);

}  // namespace app
