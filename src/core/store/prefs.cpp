/*
 * Describes how the preferences are stored and builds their default record. Reading starts from
 * that record, and each field is marked Defaulted, so a file that sets only a few preferences
 * leaves the others at their defaults.
 */
#include "core/store/prefs.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/store/codec.hpp"

namespace core::store {
using namespace codec;
constexpr auto D = Presence::Defaulted;

// An empty object reads as a disk_free_pct of 10.0, the member's initial value.
const Schema& Thresholds::schema() {
  static const Schema s{{number("disk_free_pct", &Thresholds::disk_free_pct, D)}, [] { return Thresholds{}; }};
  return s;
}

const Schema& Prefs::schema() {
  static const Schema s{
      {
          text("theme", &Prefs::theme, D),
          text("language", &Prefs::language, D),
          uint("monitor_interval_secs", &Prefs::monitor_interval_secs, D),
          uint("refresh_secs", &Prefs::refresh_secs, D),
          uint("log_retention_days", &Prefs::log_retention_days, D),
          uint("metrics_retention_days", &Prefs::metrics_retention_days, D),
          any("dashboard", &Prefs::dashboard, D),
          nested("thresholds", &Prefs::thresholds, D),
          boolean("local_only", &Prefs::local_only, D),
          boolean("record_history", &Prefs::record_history, D),
          boolean("reduce_motion", &Prefs::reduce_motion, D),
          number("font_scale", &Prefs::font_scale, D),
          boolean("high_contrast", &Prefs::high_contrast, D),
          boolean("start_agent_at_login", &Prefs::start_agent_at_login, D),
          boolean("first_run_done", &Prefs::first_run_done, D),
          boolean("confirm_low_risk", &Prefs::confirm_low_risk, D),
          boolean("show_commands", &Prefs::show_commands, D),
          boolean("api_enabled", &Prefs::api_enabled, D),
          uint("api_port", &Prefs::api_port, D),
      },
      [] { return Prefs::defaults(); }};
  return s;
}

// For example, "network" with order 3 gives a visible entry of size "wide", and "disk" with order
// 2 one of size "normal".
json Prefs::dashboard_entry(std::string_view name, size_t order) {
  const bool wide = name == "cpu" || name == "network";
  return json{{"id", std::string(name)}, {"visible", true}, {"order", order}, {"size", wide ? "wide" : "normal"}};
}

Prefs Prefs::defaults() {
  // The position in this list becomes the widget's order, from 0 for "cpu" to 13 for "storage", so
  // moving a name changes the default layout.
  static constexpr std::string_view kWidgets[] = {"cpu",     "memory",    "disk",     "network", "gpu",
                                                  "temps",   "battery",   "system",   "processes", "updates",
                                                  "security", "backup",   "alerts",   "storage"};
  json widgets = json::array();
  for (size_t i = 0; i < std::size(kWidgets); ++i) widgets.push_back(dashboard_entry(kWidgets[i], i));
  // The other members already have their defaults from the struct; only the dashboard must be
  // filled in.
  Prefs p;
  p.dashboard = json{{"layout", "comfortable"}, {"widgets", std::move(widgets)}};
  return p;
}

}  // namespace core::store
