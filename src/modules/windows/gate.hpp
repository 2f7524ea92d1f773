#pragma once
// Which queries the Windows build answers at all. The list is fixed: it also
// holds names whose rows other modules register later.
#include <array>
#include <string_view>

namespace windows {

inline constexpr std::array<std::string_view, 38> kQueries = {
    "system.overview",         "system.summary",
    "metrics.current",         "metrics.history",
    "hardware.cpu",
    "storage.usage",           "storage.io",
    "processes.list",          "processes.tree",
    "processes.top",           "processes.details",
    "processes.leaks",
    "performance.bottlenecks", "performance.benchmark_cpu",
    "performance.benchmark_mem", "performance.compare",
    "performance.mark",        "performance.marks",
    "alerts.list",             "alerts.mark",
    "alerts.clear",            "alerts.rules",
    "alerts.save_rules",       "alerts.test",
    "alerts.test_webhook",     "alerts.webhook_log",
    "app.prefs",               "app.save_prefs",
    "app.reset_prefs",         "app.audit",
    "app.history",             "app.version",
    "app.first_run",           "app.capabilities",
    "app.diagnostics",         "app.maintenance",
    "app.export_config",       "app.import_config",
};

// Exact, letter for letter.
bool supported(std::string_view name);

// The reason every refused name is answered with.
inline constexpr std::string_view kRefusal =
    "Not available on Windows yet — this feature relies on Linux system services.";

}  // namespace windows
