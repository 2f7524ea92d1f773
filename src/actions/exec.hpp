#pragma once
// Action execution: running confirmed actions, in-process or through the
// privileged helper.
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace actions::exec {

inline constexpr const char* kInstalledHelper = "/usr/lib/zerlap-orvan/zorq-helper";

// The privileged helper: the installed one, else "zorq-helper" beside the
// running executable (development builds); "not_available" when neither exists.
core::AppResult<std::string> helper_path();
// The same lookup with the installed path and the executable given.
core::AppResult<std::string> helper_path_from(const std::filesystem::path& installed,
                                              const core::AppResult<std::filesystem::path>& executable);

}  // namespace actions::exec
