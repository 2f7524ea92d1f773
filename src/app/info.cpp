#include "app/info.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "app/prefs.hpp"
#include "app/recorder.hpp"
#include "core/caps.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/users/accounts.hpp"

namespace app {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr const char* kPolicy = "/usr/share/polkit-1/actions/org.zerlap.orvan.helper.policy";
constexpr const char* kUpdateText =
    "Updates are delivered through the package you installed (.deb). Install a newer .deb with "
    "'sudo apt install ./zerlap-orvan_<version>_amd64.deb'. The app does not download or install itself.";

json installed_package_version() {
  auto r = core::exec::run("dpkg-query", {"-W", "-f=${Version}", "zerlap-orvan"}, std::chrono::seconds(30));
  if (!r || r->code != 0) return nullptr;
  return r->stdout;
}

// The web view the window is built against.
json webkit_version() {
#ifdef ZORQ_WEBKIT_VERSION
  return ZORQ_WEBKIT_VERSION;
#else
  return nullptr;
#endif
}

bool digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
int num(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}
}  // namespace

std::optional<std::time_t> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2))
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = num(s, 0, 4) - 1900;
  tm.tm_mon = num(s, 5, 2) - 1;
  tm.tm_mday = num(s, 8, 2);
  tm.tm_hour = num(s, 11, 2);
  tm.tm_min = num(s, 14, 2);
  tm.tm_sec = num(s, 17, 2);
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  long offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2) && i + 3 < s.size() &&
             s[i + 3] == ':' && digits(s, i + 4, 2)) {
    int h = num(s, i + 1, 2), m = num(s, i + 4, 2);
    if (h > 23 || m > 59) return std::nullopt;
    offset = (s[i] == '-' ? -1 : 1) * (h * 3600L + m * 60L);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return ::timegm(&tm) - offset;
}

json previous_crash(const std::vector<json>& records, std::time_t now) {
  for (const auto& r : records) {
    if (!r.is_object()) continue;
    auto it = r.find("ts");
    if (it == r.end() || !it->is_string()) continue;
    auto t = parse_rfc3339(it->get_ref<const std::string&>());
    if (t && now - *t < 86400) return r;
  }
  return nullptr;
}

core::Envelope version() {
  auto helper = actions::exec::helper_path();
  std::error_code ec;
  return modules::ok(json{
      {"name", "Zerlap Orvan"},
      {"version", ZORQ_VERSION},
      {"webkitgtk", webkit_version()},
      {"build", "release"},
      {"package", installed_package_version()},
      {"helper", helper ? json(helper.value()) : json(nullptr)},
      {"polkit_policy_installed", fs::exists(kPolicy, ec)},
      {"update", kUpdateText},
      {"license", "MIT"},
      {"data_dir", core::util::data_dir().string()},
      {"config_dir", core::util::config_dir().string()},
  });
}

core::Envelope first_run() {
  Prefs prefs = load_prefs();
  json missing = json::array();
  for (const auto& c : core::caps::detect())
    if (c.status == "missing_dependency")
      missing.push_back(json{{"name", c.name},
                             {"install", c.install ? json(*c.install) : json(nullptr)},
                             {"features", c.features}});
  auto groups = users::user_groups(core::util::current_user());
  auto has = [&](std::string_view g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
  return modules::ok(json{
      {"first_run", !prefs.first_run_done},
      {"os", core::caps::os_support()},
      {"missing", std::move(missing)},
      {"groups", groups},
      {"journal_access", has("adm") || has("systemd-journal")},
      {"admin", has("sudo")},
      {"previous_crash", previous_crash(crash_reports(), std::time(nullptr))},
  });
}

json capabilities() {
  return json{{"capabilities", core::caps::detect_json()}, {"os", core::caps::os_support()}};
}

json agent_status() {
  std::string state;
  auto r = core::exec::run("systemctl", {"--user", "is-active", "zerlap-orvan-agent.service"},
                           std::chrono::seconds(30));
  if (r) state = core::util::trim(r->stdout);
  return json{{"agent_service", state},
              {"autostart", load_prefs().start_agent_at_login},
              {"this_process_records_history", is_recorder()}};
}

}  // namespace app
