/*
 * Declares the typed entry points that execute calls after it has matched an action to its kind.
 * Each function takes the whole action struct by const reference and answers with a JSON result or
 * an error.
 */
#pragma once
// Private to the native executors: one function per kind they run.
#include <string>

#include "actions/action.hpp"
#include "core/error.hpp"
#include "core/json_fwd.hpp"
#include "core/tasks.hpp"

namespace actions::native {

core::AppResult<core::json> set_auto_updates(const SetAutoUpdates& a);
core::AppResult<core::json> set_update_schedule(const SetUpdateSchedule& a);
core::AppResult<core::json> service_restart_policy(const ServiceRestartPolicy& a);
core::AppResult<core::json> set_lid_action(const SetLidAction& a);

core::AppResult<core::json> file_rename(const FileRename& a);
// Problems with single items do not make this an error: they show up as a "failed" status in its
// verification.
core::AppResult<core::json> bulk_rename(const BulkRename& a);
// Takes the sink to stop between paths when cancelled; items trashed before that stay in the
// trash.
core::AppResult<core::json> file_trash(const FileTrash& a, core::tasks::ProgressSink& sink);
core::AppResult<core::json> make_folder(const Mkdir& a);
// The mode is octal text and is parsed before any file is touched.
core::AppResult<core::json> change_mode(const Chmod& a);
core::AppResult<core::json> make_symlink(const Symlink& a);
// As root: through descriptors, never through a link.
core::AppResult<core::json> change_owner(const Chown& a, core::tasks::ProgressSink& sink);

core::AppResult<core::json> launch_app(const LaunchApp& a);
core::AppResult<core::json> open_settings_panel(const OpenSettingsPanel& a);
core::AppResult<core::json> autostart_toggle(const AutostartToggle& a);
core::AppResult<core::json> autostart_add(const AutostartAdd& a);
core::AppResult<core::json> autostart_remove(const AutostartRemove& a);
core::AppResult<core::json> autostart_delay(const AutostartDelay& a);
core::AppResult<core::json> process_signal(const ProcessSignal& a);
core::AppResult<core::json> process_renice(const ProcessRenice& a);
core::AppResult<core::json> user_create(const UserCreate& a);
core::AppResult<core::json> user_delete(const UserDelete& a);

}  // namespace actions::native
