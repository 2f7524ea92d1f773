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

}  // namespace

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
  // is-active ends non-zero for an inactive unit and still prints its state.
  auto r = core::exec::run("systemctl", {"--user", "is-active", "zerlap-orvan-agent.service"},
                           std::chrono::seconds(30));
  if (r) state = core::util::trim(r->stdout);
  return json{{"agent_service", state},
              {"autostart", load_prefs().start_agent_at_login},
              {"this_process_records_history", is_recorder()}};
}

}  // namespace app
