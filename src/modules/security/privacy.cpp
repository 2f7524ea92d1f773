/*
 * Reports settings and services that affect the user's privacy: GNOME options, crash and usage
 * reporting, snap permissions, camera use and the location service. privacy() fills one JSON
 * object key by key from the helpers here and from the settings and software modules. The helpers
 * take a reader, a folder or a Host as argument and keep no state between calls. Most lookups that
 * fail leave a neutral value such as null, false or an empty list, so the reply still goes out.
 */
#include "modules/security/privacy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/util/gvariant.hpp"
#include "core/util/text.hpp"
#include "modules/security/dir.hpp"
#include "modules/security/rows.hpp"
#include "modules/settings/readers.hpp"
#include "modules/security/text_files.hpp"
#include "modules/software/snapd_queries.hpp"

namespace security {

namespace fs = std::filesystem;
using core::json;

// The reader returns a setting as printed GVariant text, which is parsed into JSON here. A setting
// it cannot supply keeps its row with a null value.
json privacy_setting_rows(const SettingReader& get) {
  json rows = json::array();
  for (const auto& s : kPrivacySettings) {
    auto printed = get(s.schema, s.gkey);
    json v = printed ? core::util::gvariant_value(*printed) : json(nullptr);
    // GNOME keeps recent files without an age limit at -1.
    if (s.key == std::string_view("recent-max-age") && v == -1) v = "No limit";
    rows.push_back({{"setting", s.label}, {"key", s.key}, {"value", std::move(v)}});
  }
  return rows;
}

// None when the file cannot be read, false when it has no line "enabled=1"; privacy() shows the
// first case as null.
std::optional<bool> apport_enabled(const core::Host& host) {
  auto text = regular_text(host.path("/etc/default/apport"));
  if (!text) return std::nullopt;
  for (auto line : core::util::split_lines(*text))
    if (core::util::trim_view(line) == "enabled=1") return true;
  return false;
}

json camera_in_use(const fs::path& proc) {
  json names = json::array();
  auto procs = list_folder(proc);
  if (!procs) return names;
  for (const auto& p : *procs) {
    // /proc also holds entries that are not processes, and other users' fd folders are closed to
    // an ordinary account; both are skipped here.
    auto fds = open_folder(proc / p.name / "fd");
    if (!fds) continue;
    for (const auto& fd : list_folder_fd(fds.get())) {
      char target[256];
      ssize_t n = ::readlinkat(fds.get(), fd.name.c_str(), target, sizeof target);
      // readlinkat() writes no terminating zero, so the view is built from the returned length. A
      // target cut off at 256 bytes still has the prefix tested here.
      if (n <= 0 || !std::string_view(target, static_cast<size_t>(n)).starts_with("/dev/video")) continue;
      // An unreadable name becomes "", so the process still appears in the list.
      names.push_back(regular_trimmed(proc / p.name / "comm").value_or(""));
      // One hit is enough: a process holding several video descriptors is listed once.
      break;
    }
  }
  return names;
}

bool unit_active(const core::Host& host, std::string_view unit) {
  // is-active ends non-zero for an inactive unit; only "active" counts.
  auto r = host.run("systemctl", {"is-active", std::string(unit)}, std::chrono::seconds(30));
  // Trimmed first, because systemctl ends the state with a newline. A run without a result counts
  // as not active.
  return r && core::util::trim(r->out) == "active";
}

core::Envelope privacy(const core::Host& host) {
  json data = json::object();
  data["gnome"] = privacy_setting_rows(
      [&](std::string_view schema, std::string_view key) { return settings::gsettings_get(host, schema, key); });
  auto apport = apport_enabled(host);
  data["apport_enabled"] = apport ? json(*apport) : json(nullptr);
  struct stat st {};
  data["popularity_contest_installed"] = ::stat((host.path("/usr/sbin/popularity-contest")).c_str(), &st) == 0;
  data["ubuntu_report_installed"] = ::stat((host.path("/usr/bin/ubuntu-report")).c_str(), &st) == 0;
  data["whoopsie_active"] = unit_active(host, "whoopsie");
  json snaps = software::snaps(host).value;
  // end() stands for "no list" in both cases, a reply that is not an object and one without
  // "data"; null is then passed on.
  auto list = snaps.is_object() ? snaps.find("data") : snaps.end();
  data["sensitive_snap_permissions"] =
      sensitive_snap_permissions(list == snaps.end() ? json() : *list,
                                 [&](const std::string& name) { return software::snap_connections(host, name).value; });
  data["camera_in_use"] = camera_in_use(host.path("/proc"));
  data["location_service_active"] = unit_active(host, "geoclue");
  return core::envelope::ok(std::move(data));
}

}  // namespace security
