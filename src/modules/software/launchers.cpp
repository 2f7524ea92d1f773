/*
 * Builds one row for each launchable desktop entry in the application folders. launcher_rows walks
 * the folders in the order app_dirs gives, tags each with launcher_source, parses its desktop
 * files and turns each accepted entry into JSON through launcher_row. The set of ids seen so far
 * is shared across folders, so folder order decides which copy of an id is considered. Rows are
 * sorted once at the end, and launchers wraps them in an envelope.
 */
#include "modules/software/launchers.hpp"

#include <dirent.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/software/orders.hpp"

namespace software {
namespace fs = std::filesystem;
using core::json;

std::string_view launcher_source(std::string_view folder, const fs::path& home) {
  // The snap and flatpak tests come before the home test because such folders can lie under home:
  // /home/ann/.local/share/flatpak/exports/share/applications gives "flatpak", not "user".
  if (folder.find("snapd") != std::string_view::npos) return "snap";
  if (folder.find("flatpak") != std::string_view::npos) return "flatpak";
  // Component-wise: /home/ann2 does not lie under /home/ann.
  const std::string& h = home.native();
  // With home /home/ann, the byte at index 9 must be a slash or the folder must end there. Equal
  // sizes are tested first, so the index stays in range. The last test covers a home that itself
  // ends in a slash.
  if (!h.empty() && folder.starts_with(h) &&
      (folder.size() == h.size() || folder[h.size()] == '/' || h.back() == '/'))
    return "user";
  return "system";
}

json launcher_row(const DesktopEntry& entry, std::string_view id, std::string_view path, std::string_view source) {
  // The pointer refers into the entry, and null means the key is absent, which the row keeps apart
  // from an empty value.
  auto value = [&](const char* key) -> const std::string* {
    auto it = entry.find(key);
    return it == entry.end() ? nullptr : &it->second;
  };
  auto text_or_null = [&](const char* key) { return value(key) ? json(*value(key)) : json(nullptr); };
  json categories = nullptr;
  if (const std::string* c = value("Categories")) {
    categories = json::array();
    // Empty items are dropped: "A;;B;" gives A and B. The bound includes the size itself, so an
    // empty value ends the loop with an empty list, while a missing key leaves null.
    for (size_t start = 0; start <= c->size();) {
      size_t cut = c->find(';', start);
      if (cut == std::string::npos) cut = c->size();
      if (cut > start) categories.push_back(c->substr(start, cut - start));
      start = cut + 1;
    }
  }
  // These flags count as set for the exact text "true". A missing Terminal gives null, whereas
  // hidden is false when neither of its two keys is set.
  const std::string* terminal = value("Terminal");
  const std::string* no_display = value("NoDisplay");
  const std::string* hidden = value("Hidden");
  const std::string* exec = value("Exec");
  return {{"id", id},
          {"name", text_or_null("Name")},
          {"comment", text_or_null("Comment")},
          {"categories", std::move(categories)},
          {"icon", text_or_null("Icon")},
          {"terminal", terminal ? json(*terminal == "true") : json(nullptr)},
          {"hidden", (no_display && *no_display == "true") || (hidden && *hidden == "true")},
          {"path", path},
          {"source", source},
          {"exec", exec ? json(core::util::redact(*exec)) : json(nullptr)}};
}

namespace {
// What a launcher row is made of.
constexpr std::string_view kRowKeys[] = {"Type", "Name", "Comment", "Categories", "Icon",
                                         "Terminal", "NoDisplay", "Hidden", "Exec"};
}  // namespace

std::vector<json> launcher_rows(const core::Host& host) {
  const fs::path home = host.home_dir();
  std::unordered_set<std::string> seen;
  std::vector<json> rows;
  for (const fs::path& dir : app_dirs(host)) {
    const std::string folder = core::util::repair_utf8(std::string_view(dir.native()));
    const std::string_view source = launcher_source(folder, home);
    DIR* listing = ::opendir(dir.c_str());
    // A folder that cannot be opened adds no rows, and the others are still read.
    if (!listing) continue;
    while (const dirent* d = ::readdir(listing)) {
      std::string id = core::util::repair_utf8(std::string_view(d->d_name));
      // The id is recorded before the file is parsed, so a copy that turns out unreadable or not
      // an Application still hides copies in later folders.
      if (!id.ends_with(".desktop") || !seen.insert(id).second) continue;
      // The raw directory name is opened relative to the open folder; id may differ from it after
      // the UTF-8 repair. kRowKeys has to cover each key that launcher_row and the Type test look
      // up.
      DesktopEntry entry = desktop_entry_at(::dirfd(listing), d->d_name, d->d_type == DT_REG, kRowKeys);
      if (entry.empty()) continue;
      auto type = entry.find("Type");
      if (type == entry.end() || type->second != "Application") continue;
      rows.push_back(launcher_row(entry, id, folder + "/" + id, source));
    }
    ::closedir(listing);
  }
  sort_launchers(rows);
  return rows;
}

core::Envelope launchers(const core::Host& host) { return modules::ok(json(launcher_rows(host))); }

}  // namespace software
