/*
 * Lists the AppImages found in a few folders of the home directory, together with the registered
 * ones and the presence of the FUSE 2 library. Launcher texts are read once; then each folder's
 * direct entries are filtered by name and turned into rows that look their path up in those texts.
 * Folders that cannot be listed add nothing.
 */
#include "modules/software/appimage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"

namespace software {
namespace fs = std::filesystem;
namespace {

// A launcher is a few kilobytes; anything far larger is not one.
constexpr size_t kLauncherCap = 1u << 20;

// The texts of the user's launchers. Read once per reply: every AppImage is
// looked for in the same texts.
std::vector<std::string> launcher_texts(const fs::path& home) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(home / ".local/share/applications", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Refuses FIFOs and devices without blocking, and stops at the cap.
    auto r = core::util::read_own_file(it->path(), kLauncherCap);
    if (r.state == core::util::OwnRead::State::Text && core::util::is_valid_utf8(r.text))
      out.push_back(std::move(r.text));
  }
  return out;
}

// Size and time come from lstat and so describe the entry itself, which for a symbolic link is the
// link; whether it is executable is judged on the target.
core::json found_row(const fs::path& path, std::string name, const std::vector<std::string>& launchers) {
  std::string text = core::util::repair_utf8(path.native());
  struct stat own {};
  bool known = ::lstat(path.c_str(), &own) == 0;
  struct stat target {};
  // The regular-file test is needed because access with X_OK also succeeds on a folder that may be
  // entered. A dangling link fails stat and counts as not executable.
  bool executable = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) && ::access(path.c_str(), X_OK) == 0;
  bool integrated = false;
  for (const auto& launcher : launchers)
    if (launcher.find(text) != std::string::npos) {
      integrated = true;
      break;
    }
  return {{"path", text},
          {"name", std::move(name)},
          {"size", known ? static_cast<uint64_t>(own.st_size) : 0},
          {"modified", known && own.st_mtim.tv_sec > 0 ? static_cast<int64_t>(own.st_mtim.tv_sec) : 0},
          {"executable", executable},
          {"integrated", integrated}};
}

}  // namespace

// The order here is the order of the rows in the reply; within one folder they follow the
// directory listing.
std::vector<fs::path> appimage_dirs(const fs::path& home) {
  return {home / "Applications", home / ".local/bin", home / "Downloads", home / "AppImages", home / "bin"};
}

bool is_appimage_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".appimage";
  // Keeps the subtraction below from wrapping around. For "Tool.AppImage", 13 characters, the tail
  // starts at 4 and folds to ".appimage".
  if (name.size() < kSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - kSuffix.size());
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    char c = tail[i];
    // Folds ASCII letters only, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

core::Envelope appimages_in(const fs::path& home, const fs::path& config, const fs::path& fuse_library) {
  const auto launchers = launcher_texts(home);
  core::json found = core::json::array();
  for (const auto& dir : appimage_dirs(home)) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = core::util::repair_utf8(it->path().filename().native());
      // The name is tested before it is moved into the row. The kind of entry is not, so a folder
      // with such a name is listed too, as not executable.
      if (is_appimage_name(name)) found.push_back(found_row(it->path(), std::move(name), launchers));
    }
  }
  core::json registered = core::store::load_json<std::vector<core::json>>(config / "appimages.json");
  struct stat st {};
  return modules::ok({{"found", std::move(found)},
                      {"registered", std::move(registered)},
                      {"fuse2_installed", ::stat(fuse_library.c_str(), &st) == 0},
                      {"note", "AppImages need libfuse2 (sudo apt install libfuse2t64) on Ubuntu 24.04."}});
}

core::Envelope appimages(const core::Host& host) {
  return appimages_in(host.home_dir(), core::util::config_dir(), host.path(kFuse2Library));
}

}  // namespace software
