#pragma once
// Plugins: folders with a plugin.json and a provider program whose JSON
// output is shown read-only. A provider runs as the user, so what runs is
// tied to what was installed by digests taken at install.
#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store/plugin.hpp"

namespace app {

// "^[a-z0-9][a-z0-9.\-]{2,63}$"
bool valid_plugin_id(std::string_view id);
// Reads and checks <folder>/plugin.json; the folder's name is not compared.
core::AppResult<core::store::PluginManifest> load_manifest(const std::filesystem::path& folder);

// The store folder (created when missing) and the 0600 digest record beside it.
std::filesystem::path plugin_store();
std::filesystem::path plugin_digests_path();

core::Envelope plugins();
core::AppResult<core::Envelope> plugin_install(std::string_view path);
core::AppResult<core::Envelope> plugin_remove(std::string_view id);
core::AppResult<core::Envelope> plugin_run(std::string_view id);
// `plugin_run` with another time limit (the query's is 30 s).
core::AppResult<core::Envelope> plugin_run_within(std::string_view id, std::chrono::nanoseconds limit);

inline constexpr size_t kPluginOutputCap = 4u << 20;

}  // namespace app
