/*
 * Builds one flat list of installed SDKs, mostly by taking the names of subfolders as versions.
 * sdks() goes through the SDK_DIRS table, SDKMAN's candidates, Go, Flutter and the Android
 * variables in that order, and each source appends to the same array, so the row order follows the
 * source order. A source that is absent adds nothing: file system errors land in error codes
 * instead of exceptions.
 */
#include "modules/devtools/sdks.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/devtools/tables.hpp"

namespace devtools {
namespace fs = std::filesystem;
using core::json;

namespace {

// VERSION files and Flutter's version file hold one short line.
constexpr size_t kVersionFileCap = 64 * 1024;

// File names on Linux are plain bytes, while nlohmann's dump() by default throws on invalid UTF-8,
// so paths are repaired before they enter a row.
std::string path_text(const fs::path& p) { return core::util::repair_utf8(p.native()); }

}  // namespace

void add_sdk_dir(json& rows, std::string_view kind, const fs::path& folder, bool skip_current) {
  std::error_code ec;
  // A folder that can't be opened sets `ec` and gives no rows; an error midway ends the loop and
  // keeps the rows already added.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // is_directory follows links, so a linked version folder counts. The separate `e2` keeps a
    // dangling link from ending the loop, which tests `ec`.
    if (!fs::is_directory(it->path(), e2)) continue;
    std::string name = core::util::repair_utf8(it->path().filename().native());
    if (name.starts_with('.') || (skip_current && name == "current")) continue;
    rows.push_back({{"kind", kind}, {"version", std::move(name)}, {"path", path_text(it->path())}});
  }
}

core::Envelope sdks(const core::Host& host) {
  const fs::path home = host.home_dir();
  json rows = json::array();
  for (const auto& f : SDK_DIRS) add_sdk_dir(rows, f.kind, table_folder(f.folder, home, host), f.skip_current);

  std::error_code ec;
  // Two levels: the candidate's name goes into the kind and its subfolders are the versions, so
  // candidates/java/21.0.2-tem becomes kind "SDKMAN java", version "21.0.2-tem". "current" is
  // skipped because it links to one of the versions listed beside it.
  for (fs::directory_iterator it(home / ".sdkman/candidates", ec), end; !ec && it != end; it.increment(ec))
    add_sdk_dir(rows, fmt::format("SDKMAN {}", core::util::repair_utf8(it->path().filename().native())),
                it->path(), true);

  const fs::path go = host.path("/usr/local/go");
  if (std::error_code e2; fs::exists(go / "VERSION", e2)) {
    // Stays null when the file can't be read or its first line is empty; the row is added all the
    // same.
    json version = nullptr;
    if (auto text = core::util::read_regular_file(go / "VERSION", kVersionFileCap)) {
      std::string_view t = *text;
      // Only the first line is the version: "go1.22.1\ntime ..." gives "go1.22.1". Without a
      // newline, find returns npos and substr keeps the whole text.
      t = t.substr(0, t.find('\n'));
      if (!t.empty()) version = core::util::repair_utf8(t);
    }
    rows.push_back({{"kind", "Go"}, {"version", std::move(version)}, {"path", path_text(go)}});
  }

  for (std::string_view rel : FLUTTER_DIRS) {
    const fs::path dir = home / rel;
    std::error_code e2;
    // Either file is enough, so a checkout that has bin/flutter but no version file is listed with
    // a null version.
    if (!fs::exists(dir / "version", e2) && !fs::exists(dir / "bin/flutter", e2)) continue;
    json version = nullptr;
    if (auto text = core::util::read_regular_file(dir / "version", kVersionFileCap))
      version = core::util::trim(core::util::repair_utf8(*text));
    rows.push_back({{"kind", "Flutter"}, {"version", std::move(version)}, {"path", path_text(dir)}});
  }

  // ANDROID_HOME wins; the second variable is asked only when the first gave nothing. The folder
  // itself is not looked at.
  auto android = host.env("ANDROID_HOME");
  if (!android) android = host.env("ANDROID_SDK_ROOT");
  if (android)
    rows.push_back({{"kind", "Android SDK root"}, {"version", nullptr}, {"path", core::util::repair_utf8(*android)}});

  return core::envelope::ok(std::move(rows));
}

}  // namespace devtools
