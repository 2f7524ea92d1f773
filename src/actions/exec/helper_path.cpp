/*
 * Finds the helper program that the privileged runner starts. The installed path comes first and a
 * zorq-helper beside the running program second; for a host that is not local only the installed
 * path counts.
 */
#include <filesystem>
#include <system_error>

#include "actions/exec.hpp"

namespace actions::exec {
namespace fs = std::filesystem;

namespace {

core::AppError not_installed() {
  return core::AppError::make(core::ErrorCode::NotAvailable, "Privileged helper not installed")
      .with_recovery(
          "Install the zerlap-orvan .deb package. When developing, build both programs so that "
          "zorq-helper lies beside zerlap-orvan.");
}

}  // namespace

// An error in `executable` matters only when the installed helper is absent.
core::AppResult<std::string> helper_path_from(const fs::path& installed,
                                              const core::AppResult<fs::path>& executable) {
  std::error_code ec;
  if (fs::exists(installed, ec)) return installed.string();
  if (!executable) return executable.error();
  fs::path beside = executable.value().parent_path() / "zorq-helper";
  if (fs::exists(beside, ec)) return beside.string();
  return not_installed();
}

core::AppResult<std::string> helper_path(const core::Host& host) {
  std::error_code ec;
  if (!host.local()) {
    // The check looks at the path as the host maps it, but the answer is the plain installed path.
    if (fs::exists(host.path(kInstalledHelper), ec)) return std::string(kInstalledHelper);
    return not_installed();
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The failure is handed on instead of returned, so an installed helper is still found.
  if (ec) return helper_path_from(kInstalledHelper, core::AppError::from_io(ec));
  return helper_path_from(kInstalledHelper, exe);
}

core::AppResult<std::string> helper_path() { return helper_path(core::host()); }

}  // namespace actions::exec
