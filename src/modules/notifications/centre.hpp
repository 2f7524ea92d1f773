#pragma once
// The notification centre: every alert goes through notify, which honours
// the category switches, folds repeats, stores the note in the inbox
// (notifications.json, newest first, at most 500) and hands it to the
// delivery channels. The inbox is shared by every process of the program:
// it is read and written only under the store's cross-process lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/alerts.hpp"
#include "modules/notifications/delivery.hpp"

namespace notifications {

using core::store::Note;
using core::store::Rules;

inline constexpr size_t kMaxNotes = 500;

std::filesystem::path notes_path();

// Reads the inbox, applies the change and writes the list back (its first
// 500 notes) only when it differs from what was read. Nothing is kept
// between calls.
void with_notes(const std::function<void(std::vector<Note>&)>& change);

// Never fails; internal failures are logged and swallowed. The note is
// stamped with the host's clock and leaves through the host's tools.
void notify(const core::Host& host, std::string_view category, std::string_view severity, std::string_view title,
            std::string_view body, std::string_view module, const DeliveryOptions& delivery = {});
// The announcement of a finished action: successes of backup, cleanup and
// updates, and every failure.
void notify_operation(const core::Host& host, std::string_view title, std::string_view result, std::string_view module);

// {"unread", "critical", "warning"}.
core::json counts();
core::json counts_of(const std::vector<Note>& notes);

// Stores and delivers the test note now, never folded into one stored a
// moment ago; failures are logged and swallowed.
void notify_test(const core::Host& host);

// Forgets every repeat key, as a new process starts (tests).
void forget_repeats();

// ---- the rules of the centre, for its callers and tests ----

// How long a repeat of one alert is folded into its note: cooldown_minutes,
// at least one minute, in milliseconds.
int64_t repeat_window_ms(const Rules& rules);
// "warning" 1, "critical" 2, anything else 0.
int severity_rank(std::string_view severity);
// Whether "HH:MM" lies inside the rules' quiet hours (both bounds set).
bool in_quiet_hours(const Rules& rules, std::string_view hhmm);
// Whether "alerts.list" at `now_ms` raises this note to critical.
bool due_for_escalation(const Note& note, uint64_t after_hours, int64_t now_ms);

}  // namespace notifications
