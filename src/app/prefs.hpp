#pragma once
// The user's preferences: limits, the process-wide cached copy and the
// "app.prefs" / "app.save_prefs" / "app.reset_prefs" queries.
#include <filesystem>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store/records.hpp"

namespace app {

using core::store::Prefs;
using core::store::Thresholds;

std::filesystem::path settings_path();
// The cached preferences, read from settings.json on first use; never fails
// and never creates the file.
Prefs load_prefs();
// The cached record as a JSON value, or the error that kept it from being one.
core::AppResult<core::json> prefs_value();
// Empties the cache so the next load_prefs reads settings.json again.
void drop_cached_prefs();

// First failing limit wins; values are refused, never clamped.
core::AppResult<void> validate_prefs(const Prefs& p);

// Merges args["prefs"] (shallow) onto the current record, validates, saves.
core::AppResult<core::Envelope> save_prefs(const core::json& args);
// Copies settings.json to settings.json.bak, then saves the defaults with
// first_run_done set.
core::AppResult<core::Envelope> reset_prefs();

}  // namespace app
