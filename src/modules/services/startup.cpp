/*
 * Collects what starts with the user's session: the desktop files of the autostart folders and the
 * enabled services of the user's manager. startup_apps reads the current desktop once, and
 * autostart_rows uses it to mark which entries apply. The folders are read in order, and the first
 * file of a given name wins.
 */
#include "modules/services/startup.hpp"

#include <cstdlib>
#include <set>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/services/autostart.hpp"
#include "modules/services/list.hpp"

namespace services {
namespace fs = std::filesystem;
using core::json;

namespace {

json value_or_null(const software::DesktopEntry& keys, const char* key) {
  auto it = keys.find(key);
  return it != keys.end() ? json(it->second) : json(nullptr);
}

// For desktops "ubuntu:GNOME" and value "GNOME;Unity;" the first name is not found, the second is,
// and the answer is true.
bool any_name_in(std::string_view desktops, std::string_view value) {
  for (auto name : core::util::split_fields(desktops, ':'))
    if (value.find(name) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool applies_to_session(const software::DesktopEntry& keys, std::string_view current_desktop) {
  // An entry with neither key applies everywhere; with both, it has to pass both tests.
  if (auto only = keys.find("OnlyShowIn"); only != keys.end() && !any_name_in(current_desktop, only->second))
    return false;
  if (auto not_in = keys.find("NotShowIn"); not_in != keys.end() && any_name_in(current_desktop, not_in->second))
    return false;
  return true;
}

json autostart_rows(const core::Host& host, std::string_view current_desktop) {
  json rows = json::array();
  std::set<std::string> seen;
  const auto dirs = autostart_dirs(host);
  for (size_t d = 0; d < dirs.size(); ++d) {
    std::error_code ec;
    fs::directory_iterator it(dirs[d], ec), end;
    // A folder that cannot be opened or read further ends only its own loop; the rows so far and
    // the next folders remain.
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = core::util::repair_utf8(it->path().filename().native());
      // A user's file hides the system file of the same name, since the user's folder is index 0
      // and is read first.
      if (!name.ends_with(".desktop") || !seen.insert(name).second) continue;
      // Built from the raw file name, not the repaired one: a name with invalid UTF-8 would
      // otherwise point to no file. The repaired text is for the JSON, which cannot be written out
      // with invalid bytes.
      const fs::path path = dirs[d] / it->path().filename();
      const auto keys = software::desktop_entry(path);
      json exec = value_or_null(keys, "Exec");
      // Only a present command is redacted; a missing "Exec" stays null.
      if (exec.is_string()) exec = core::util::redact(exec.get_ref<const std::string&>());
      rows.push_back(json{{"file", core::util::repair_utf8(path.native())},
                          {"id", name},
                          {"name", value_or_null(keys, "Name")},
                          {"comment", value_or_null(keys, "Comment")},
                          {"exec", std::move(exec)},
                          {"scope", d == 0 ? "user" : "system"},
                          {"enabled", autostart_enabled(host, path.native())},
                          {"applies_to_session", applies_to_session(keys, current_desktop)},
                          {"delay", value_or_null(keys, "X-GNOME-Autostart-Delay")},
                          {"phase", value_or_null(keys, "X-GNOME-Autostart-Phase")}});
    }
  }
  return rows;
}

core::Envelope startup_apps(const core::Host& host) {
  const std::string desktop = host.env_text("XDG_CURRENT_DESKTOP").value_or("");
  json rows = autostart_rows(host, desktop);
  auto services =
      systemctl_listing(host, true, {"list-unit-files", "--type=service", "--state=enabled", "-o", "json", "--no-pager"});
  // Without a user manager its enabled services are unknown, not none.
  if (!services)
    return modules::avail(modules::Status::Partial, fmt::format("User services: {}", services.error().message),
                          json{{"autostart", std::move(rows)}, {"user_services_enabled", nullptr}});
  return modules::ok(json{{"autostart", std::move(rows)}, {"user_services_enabled", std::move(*services)}});
}

}  // namespace services
