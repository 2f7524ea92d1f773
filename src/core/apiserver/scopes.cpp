#include "core/apiserver/scopes.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace core::apiserver {
namespace {

constexpr std::array<ScopeRow, 2> kScopes{{
    {"read", "System information, metrics, inventories, reports, alerts (read-only)"},
    {"files", "File browser, search, previews and app logs inside your home folder (read-only)"},
}};

constexpr std::array<std::string_view, 26> kNeverServed{
    "automation.save", "automation.delete", "automation.toggle", "automation.run_now", "automation.approve",
    "backup.save_job", "backup.delete_job", "alerts.mark", "alerts.clear", "alerts.save_rules", "alerts.test",
    "alerts.test_webhook", "storage.snapshot", "performance.mark", "settings.config_snapshot",
    "cleanup.set_exclusions", "changes.hardware_check", "changes.permissions_check", "drivers.backup_save",
    "peripherals.mic_test", "peripherals.speaker_test", "network.speedtest", "reports.export", "app.bug_report",
    // Each call takes hundreds of MiB (the memory one 576 MiB) or every core.
    "performance.benchmark_cpu", "performance.benchmark_mem"};

// The application's own queries that the API serves.
constexpr std::array<std::string_view, 5> kAppReadOnly{"app.version", "app.capabilities", "app.history",
                                                       "app.audit", "app.diagnostics"};

// Queries outside the module files that take paths or show file names of
// the home folder.
constexpr std::array<std::string_view, 15> kPathQueries{
    "storage.old",      "storage.empty",      "storage.analyze",      "storage.largest",
    "users.ownership",  "logs.read_app_log",  "devtools.projects",    "storage.duplicates",
    "storage.downloads", "storage.compare",   "software.appimage",    "cleanup.orphaned_data",
    "cleanup.broken_shortcuts", "cleanup.items", "cleanup.scan"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool lower_or_underscore(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::span<const ScopeRow> scope_table() { return kScopes; }

bool is_scope(std::string_view id) {
  return std::any_of(kScopes.begin(), kScopes.end(), [&](const ScopeRow& s) { return s.id == id; });
}

std::span<const std::string_view> never_served() { return kNeverServed; }

std::optional<std::string_view> query_scope(std::string_view name) {
  if (listed(kNeverServed, name)) return std::nullopt;
  if (name.starts_with("api.")) return std::nullopt;
  if (name.starts_with("app.") && !listed(kAppReadOnly, name)) return std::nullopt;
  if (name.starts_with("files.")) return "files";
  if (listed(kPathQueries, name)) return "files";
  return "read";
}

bool is_query_name(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !lower_or_underscore(name[i])) return false;
  return true;
}

std::vector<std::string> query_list(std::span<const std::string_view> registered) {
  std::vector<std::string> out;
  for (auto n : registered)
    if (is_query_name(n)) out.emplace_back(n);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool refused_arguments(std::string_view name, const json& args) {
  if (name != "settings.config_compare" || !args.is_object()) return false;
  for (const char* side : {"a", "b"}) {
    auto it = args.find(side);
    if (it != args.end() && it->is_string() && it->get_ref<const std::string&>() == "current") return true;
  }
  return false;
}

}  // namespace core::apiserver
