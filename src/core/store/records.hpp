#pragma once
// The records kept on disk or passed between the action runner and the
// privileged helper, with their JSON forms. Every record reads from an object
// (keys in any order, unknown keys skipped, a name given twice refused) or
// from an array of its field values in declared order, and writes every field
// in declared order (files) or with sorted keys (values in replies).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/store.hpp"

#define ZORQ_RECORD_CODEC(T)                                              \
  static ::core::AppResult<T> deserialize(std::string_view text);        \
  static ::core::AppResult<T> deserialize_value(const ::core::json& v);  \
  std::string serialize() const;                                          \
  ::core::json serialize_value() const;                                   \
  ::core::ordered_json serialize_ordered() const;                         \
  bool operator==(const T&) const = default

namespace core::store {

// ---- preferences (settings.json) ----

struct Thresholds {
  double disk_free_pct = 10.0;
  ZORQ_RECORD_CODEC(Thresholds);
};

struct Prefs {
  std::string theme = "system";
  std::string language = "en";
  uint64_t monitor_interval_secs = 2;
  uint64_t refresh_secs = 15;
  uint32_t log_retention_days = 30;
  uint32_t metrics_retention_days = 30;
  json dashboard;
  Thresholds thresholds;
  bool local_only = false;
  bool record_history = true;
  bool reduce_motion = false;
  double font_scale = 1.0;
  bool high_contrast = false;
  bool start_agent_at_login = false;
  bool first_run_done = false;
  bool confirm_low_risk = true;
  bool show_commands = true;
  bool api_enabled = false;
  uint16_t api_port = 47821;

  // `default` in the record's vocabulary; a keyword here. Adds the default
  // dashboard to the member defaults.
  static Prefs defaults();
  ZORQ_RECORD_CODEC(Prefs);
};

// ---- alert rules (alert-rules.json) and stored notifications ----

struct Rules {
  double cpu_high_pct = 0;
  uint64_t cpu_sustain_secs = 0;
  double mem_high_pct = 0;
  double disk_free_pct = 0;
  double temp_high_c = 0;
  double battery_low_pct = 0;
  double battery_health_pct = 0;
  uint64_t cooldown_minutes = 0;
  std::optional<std::string> quiet_start;
  std::optional<std::string> quiet_end;
  bool desktop = false;
  std::optional<std::string> email_to;
  uint64_t escalate_after_hours = 0;
  std::optional<double> data_daily_gb;
  std::optional<std::string> webhook_url;
  std::optional<std::string> webhook_min;
  std::map<std::string, bool> categories;

  static constexpr bool holds_secrets = true;  // the webhook address
  static Rules defaults();
  ZORQ_RECORD_CODEC(Rules);
};

struct Note {
  std::string id;
  std::string ts;
  std::string category;
  std::string severity;
  std::string title;
  std::string body;
  std::string module;
  bool read = false;
  bool acknowledged = false;
  bool escalated = false;
  uint32_t count = 0;
  ZORQ_RECORD_CODEC(Note);
};

// ---- API keys (api-keys.json) and plugin manifests (plugin.json) ----

struct Key {
  std::string id;
  std::string name;
  std::string hash;
  std::string prefix;
  std::vector<std::string> scopes;
  std::string created;
  std::optional<std::string> last_used;

  static constexpr bool holds_secrets = true;
  ZORQ_RECORD_CODEC(Key);
};

struct PluginManifest {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string author;
  std::string provider;
  std::vector<std::string> args;
  std::optional<std::string> module;
  ZORQ_RECORD_CODEC(PluginManifest);
};

// ---- automations (automations.json) ----

struct Retry {
  uint32_t max = 1;
  uint32_t delay_minutes = 15;
  ZORQ_RECORD_CODEC(Retry);
};

struct Automation {
  std::string id;
  std::string name;
  bool enabled = true;
  json trigger;
  json action;
  Retry retry;
  std::optional<std::string> last_run;
  std::optional<std::string> last_result;
  std::optional<std::string> last_detail;
  std::string created;
  bool require_approval = false;
  std::optional<std::string> pending_since;
  ZORQ_RECORD_CODEC(Automation);
};

// ---- backup jobs (backup-jobs.json) ----

struct Retention {
  // A "retention" object without "keep_last" keeps the last 10; a job with no
  // "retention" at all keeps nothing by count (see Job::retention).
  uint32_t keep_last = 10;
  uint32_t keep_daily = 0;
  uint32_t keep_weekly = 0;
  uint32_t keep_monthly = 0;
  ZORQ_RECORD_CODEC(Retention);
};

struct Job {
  std::string id;
  std::string name;
  std::string kind;
  std::string engine;
  std::vector<std::string> sources;
  std::vector<std::string> excludes;
  std::string destination;
  std::string mode;  // from backup::default_mode when absent
  bool compression = false;
  std::optional<std::string> gpg_recipient;
  std::optional<std::string> schedule;
  Retention retention{0, 0, 0, 0};
  bool enabled = false;
  std::string created;
  ZORQ_RECORD_CODEC(Job);
};

// ---- action outcome and verification ----

struct Verification {
  std::string status;
  std::string detail;
  std::optional<json> after;
  ZORQ_RECORD_CODEC(Verification);
};

struct Outcome {
  json result;
  std::optional<json> before;
  Verification verification;
  ZORQ_RECORD_CODEC(Outcome);
};

// ---- file store hooks for the records ----

template <class R>
concept Record = requires(std::string_view t, const R& r) {
  { R::deserialize(t) } -> std::same_as<AppResult<R>>;
  { r.serialize_ordered() };
};

template <class R>
constexpr bool record_holds_secrets() {
  if constexpr (requires { R::holds_secrets; })
    return R::holds_secrets;
  else
    return false;
}

// Helpers of the list hooks below.
AppResult<json> parse_list_text(std::string_view text);
AppError element_error(size_t index, AppError inner);
std::string pretty(const ordered_json& v);

// A single record file: the record's own defaults.
template <Record R>
  requires requires { R::defaults(); }
struct Stored<R> {
  static R fallback() { return R::defaults(); }
  static AppResult<R> read(std::string_view text) { return R::deserialize(text); }
  static std::string write(const R& r) { return r.serialize(); }
  static constexpr bool secret = record_holds_secrets<R>();
};

// A list of records (a JSON array); one refused element refuses the file.
template <Record R>
struct Stored<std::vector<R>> {
  static std::vector<R> fallback() { return {}; }
  static AppResult<std::vector<R>> read(std::string_view text) {
    auto v = parse_list_text(text);
    if (!v) return std::move(v).error();
    std::vector<R> out;
    out.reserve(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
      auto r = R::deserialize_value((*v)[i]);
      if (!r) return element_error(i, std::move(r).error());
      out.push_back(std::move(r).value());
    }
    return out;
  }
  static std::string write(const std::vector<R>& list) {
    ordered_json a = ordered_json::array();
    for (const auto& r : list) a.push_back(r.serialize_ordered());
    return pretty(a);
  }
  static constexpr bool secret = record_holds_secrets<R>();
};

}  // namespace core::store
