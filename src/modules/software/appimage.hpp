#pragma once
// AppImages in the usual folders of the home folder ("software.appimage"):
// whether each is on the application menu, the registered list kept in
// appimages.json, and whether the FUSE 2 library they run on is there.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"

namespace software {

inline constexpr std::string_view kFuse2Library = "/usr/lib/x86_64-linux-gnu/libfuse.so.2";

// The folders searched, in order, below the home folder (not recursively).
std::vector<std::filesystem::path> appimage_dirs(const std::filesystem::path& home);

// Whether a file name ends in ".appimage", in any letter case.
bool is_appimage_name(std::string_view name);

// The reply for a given home folder, configuration folder and FUSE library
// path; appimages() uses the user's and the system's.
core::Envelope appimages_in(const std::filesystem::path& home, const std::filesystem::path& config,
                            const std::filesystem::path& fuse_library);
core::Envelope appimages(const core::Host& host);

}  // namespace software
