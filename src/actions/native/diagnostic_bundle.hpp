#pragma once
// The diagnostic bundle: twelve readings of the machine, secrets masked, a
// README, packed by tar into one archive in a folder the user chose.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

struct BundleFile {
  std::string name;
  std::function<core::json()> produce;
};
// The twelve JSON files in the order they are written (README.txt follows),
// each read from a copy of `host`, so they outlive it.
std::vector<BundleFile> bundle_files(const core::Host& host);
inline constexpr std::string_view kBundleReadme =
    "Zerlap Orvan diagnostic bundle.\n"
    "Secrets matching common patterns were redacted. No personal files are included. Review before sharing.\n";

// The executor of "diagnostic_bundle": {"bundle", "size", "verification"}.
// Stages in a private folder of `staging_root` that is gone when the run
// ends; the archive "zorq-diagnostics-{stamp}[-N].tar.gz" is created
// exclusively with mode 0600 before the host's tar fills it.
core::AppResult<core::json> diagnostic_bundle(const core::Host& host, const std::string& dest,
                                              core::tasks::ProgressSink& sink);
core::AppResult<core::json> diagnostic_bundle_with(const core::Host& host, const std::string& dest,
                                                   core::tasks::ProgressSink& sink,
                                                   const std::vector<BundleFile>& files,
                                                   const std::filesystem::path& staging_root);

}  // namespace actions::native
