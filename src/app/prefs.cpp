#include "app/prefs.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/history.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "core/util/redact.hpp"
#include "modules/mod.hpp"

namespace app {
namespace fs = std::filesystem;
using core::AppError;
using core::AppResult;
using core::json;

namespace {
constexpr const char* kLog = "zorq::app";
constexpr const char* kAgentUnit = "zerlap-orvan-agent.service";
constexpr const char* kNotInstalled = "Background agent unit not installed (install the .deb package)";

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// ^[a-z]{2}(-[A-Z]{2})?$
bool valid_language(std::string_view s) {
  if (s.size() == 2) return lower(s[0]) && lower(s[1]);
  return s.size() == 5 && lower(s[0]) && lower(s[1]) && s[2] == '-' && upper(s[3]) && upper(s[4]);
}

// systemctl says the unit itself is not there ("Unit file X does not exist.",
// "Failed to enable unit, unit X does not exist.", "Unit X not found."): the
// only case where "not installed" is the truth.
bool unit_absent(std::string_view err) {
  return err.find(kAgentUnit) != std::string_view::npos &&
         (err.find("does not exist") != std::string_view::npos || err.find("not found") != std::string_view::npos);
}

// A tool's standard error fit for a one-line reason: secrets masked first,
// then lines joined and the text shortened.
std::string one_line(std::string_view text) {
  std::string s = core::util::redact(text);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return core::exec::truncate(core::util::trim(s), 300);
}

// Switches the agent's user unit to match the saved preference; the text of
// the failure when it could not.
std::optional<std::string> switch_agent_unit(bool enable) {
  const char* verb = enable ? "enable" : "disable";
  auto r = core::exec::run("systemctl", {"--user", verb, "--now", kAgentUnit}, std::chrono::seconds(30));
  std::string why;
  if (!r) {
    why = r.error().message;
  } else if (r->code == 0) {
    return std::nullopt;
  } else {
    std::string err = one_line(r->err);
    if (unit_absent(r->err))
      why = err.empty() ? kNotInstalled : fmt::format("{} ({})", kNotInstalled, err);
    else
      why = err.empty() ? fmt::format("systemctl exited with code {}", r->code) : err;
  }
  return fmt::format("Preferences saved, but the background agent unit could not be {}: {}",
                     enable ? "enabled" : "disabled", why);
}
}  // namespace

AppResult<json> prefs_value() {
  try {
    return load_prefs().serialize_value();
  } catch (const std::exception& e) {
    return AppError::make(core::ErrorCode::Internal, fmt::format("Preferences could not be read: {}", e.what()));
  }
}

AppResult<void> validate_prefs(const Prefs& p) {
  if (p.theme != "system" && p.theme != "light" && p.theme != "dark") return AppError::invalid("theme");
  if (p.monitor_interval_secs < 1 || p.monitor_interval_secs > 60)
    return AppError::invalid("Monitoring interval must be 1–60 s");
  if (p.log_retention_days < 3 || p.log_retention_days > 3650 || p.metrics_retention_days < 1 ||
      p.metrics_retention_days > 365)
    return AppError::invalid("Retention out of range");
  // Written so that NaN fails too.
  if (!(p.font_scale >= 0.8 && p.font_scale <= 1.6)) return AppError::invalid("Font scale 0.8–1.6");
  if (p.api_port < 1024) return AppError::invalid("API port must be 1024–65535");
  if (!valid_language(p.language)) return AppError::invalid("language");
  return {};
}

AppResult<core::Envelope> save_prefs(const json& args) {
  const fs::path path = settings_path();
  const json* patch = nullptr;
  if (args.is_object())
    if (auto it = args.find("prefs"); it != args.end()) patch = &*it;
  // A call that names no preferences changes nothing: answering "saved"
  // would hide a caller's mistake (the members at the top level, say).
  if (!patch || !patch->is_object())
    return AppError::invalid(R"(Expected {"prefs": {...}}: an object "prefs" with the preferences to change)");

  Prefs prefs;
  {
    // Read, merge and write under the file's lock, across processes too:
    // merged onto this process's cached copy, a save would undo what another
    // process saved since, and two saves at once would lose one's keys.
    core::store::PathLock lock(path);
    if (!lock) return lock.error();
    json current;
    try {
      std::error_code ec;
      Prefs on_disk = fs::exists(path, ec) ? core::store::load_json<Prefs>(path) : Prefs::defaults();
      current = on_disk.serialize_value();
    } catch (const std::exception& e) {
      return AppError::make(core::ErrorCode::Internal, fmt::format("Preferences could not be read: {}", e.what()));
    }
    for (auto it = patch->begin(); it != patch->end(); ++it) current[it.key()] = it.value();

    auto read = Prefs::deserialize_value(current);
    if (!read) {
      std::string why = read.error().message;
      if (why.rfind("JSON: ", 0) == 0) why.erase(0, 6);
      return AppError::invalid(fmt::format("Invalid preferences: {}", why));
    }
    prefs = std::move(read).value();
    if (auto v = validate_prefs(prefs); !v) return std::move(v).error();
    if (auto saved = core::store::save_json(path, prefs); !saved) return std::move(saved).error();
    core::store::cache_prefs(prefs);
  }

  std::optional<std::string> unit_failure;
  if (patch && patch->is_object() && patch->contains("start_agent_at_login")) {
    unit_failure = switch_agent_unit(prefs.start_agent_at_login);
    if (unit_failure) ZLOG_WARN(kLog, "{}", *unit_failure);
  }

  json keys = nullptr;
  if (patch && patch->is_object()) {
    keys = json::array();
    // Object keys iterate in sorted order.
    for (auto it = patch->begin(); it != patch->end(); ++it) keys.push_back(it.key());
  }
  core::history::audit("preferences_changed", json{{"keys", keys}});

  json saved = prefs.serialize_value();
  if (unit_failure) return modules::avail(modules::Status::Partial, *unit_failure, std::move(saved));
  return modules::ok(std::move(saved));
}

AppResult<core::Envelope> reset_prefs() {
  fs::path p = settings_path();
  fs::path bak = p;
  bak.replace_extension("json.bak");
  Prefs fresh = Prefs::defaults();
  fresh.first_run_done = true;
  {
    core::store::PathLock lock(p);
    if (!lock) return lock.error();
    // The copy goes to a fresh file that replaces the old backup only once it
    // is complete: a full disk keeps the old backup, and a link of that name
    // is replaced, never written through.
    auto current = core::util::read_own_file(p, core::store::kStoredFileCap);
    if (current.state == core::util::OwnRead::State::Refused)
      return AppError::make(core::ErrorCode::Internal,
                            fmt::format("Could not back up {}: {}", p.string(), current.why));
    if (current.state == core::util::OwnRead::State::Text)
      if (auto r = core::store::replace_file(bak, current.text, 0666); !r) return std::move(r).error();
    if (auto s = core::store::save_json(p, fresh); !s) return std::move(s).error();
  }
  drop_cached_prefs();
  return modules::ok(json{{"reset", true}, {"backup", bak.string()}});
}

}  // namespace app
