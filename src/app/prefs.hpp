#pragma once
// The user's preferences: limits, the process-wide cached copy and the
// "app.prefs" / "app.save_prefs" / "app.reset_prefs" queries.
#include <filesystem>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/store/prefs.hpp"

namespace app {

using core::store::Prefs;
using core::store::Thresholds;

// The cached copy lives beside the record, where every layer reads it.
using core::store::drop_cached_prefs;
using core::store::load_prefs;
using core::store::settings_path;

// The cached record as a JSON value, or the error that kept it from being one.
core::AppResult<core::json> prefs_value();

// First failing limit wins; values are refused, never clamped.
core::AppResult<void> validate_prefs(const Prefs& p);

// Merges args["prefs"] (shallow) onto the current record, validates, saves.
core::AppResult<core::Envelope> save_prefs(const core::json& args);
// Copies settings.json to settings.json.bak, then saves the defaults with
// first_run_done set.
core::AppResult<core::Envelope> reset_prefs();

}  // namespace app
