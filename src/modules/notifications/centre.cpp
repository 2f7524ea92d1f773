/*
 * Takes an alert from its caller to the inbox file and on to the delivery channels. notify_inner
 * checks the category switch, redacts the texts, then decides under the repeat mutex whether the
 * alert is new, is counted onto an open note or is dropped as a repeat; only a new one reaches the
 * desktop, e-mail and webhook. Two things carry state: the repeat table in this process and the
 * notes file, which is reached through with_notes. The repeat mutex is taken before the file lock,
 * and that order must be kept.
 */
#include "modules/notifications/centre.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/util/time.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/util/folders.hpp"
#include "core/util/redact.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/clock.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"

namespace notifications {
namespace fs = std::filesystem;
using core::json;

namespace {
constexpr std::string_view kLog = "zorq::notifications";

// Repeat key → when a note was last stored for it. Per process, never pruned.
struct RepeatTable {
  std::mutex m;
  std::map<std::string, int64_t> last;
};
// Created on first use and never destroyed, so a thread still running while the process exits
// finds it intact.
RepeatTable& repeats() {
  static auto* t = new RepeatTable;
  return *t;
}

// notify_test spells out one such key by hand, so a change of format has to be made there as well.
std::string repeat_key(std::string_view category, std::string_view title) {
  return fmt::format("{}|{}", category, title);
}

// With fold false an alert is not counted onto an open note, but the repeat window still applies;
// that is why notify_test erases its key first.
void notify_inner(const core::Host& host, std::string_view category, std::string_view severity, std::string_view title,
                  std::string_view body, std::string_view module, const DeliveryOptions& delivery, bool fold = true) {
  Rules rules = load_rules();
  // A category the rules do not list counts as switched on. A switched-off one is not even stored.
  if (auto it = rules.categories.find(std::string(category)); it != rules.categories.end() && !it->second) return;

  // The stored title is the redacted one; keyed by it, a repeat always finds
  // the note it belongs to.
  std::string stored_title = core::util::redact(title);
  std::string key = repeat_key(category, stored_title);
  const int64_t now = host.wall_ms();
  const int64_t window = repeat_window_ms(rules);
  std::string stored_body = core::util::redact(body);

  Note note;
  // due_for_escalation reads the milliseconds back out of this id, so the form "n" plus digits
  // must stay.
  note.id = fmt::format("n{}", now);
  note.ts = iso_at(now);
  note.category = category;
  note.severity = severity;
  note.title = stored_title;
  note.body = stored_body;
  note.module = module;
  note.count = 1;
  {
    auto& table = repeats();
    // Held from the lookup to the update of the table, so two threads raising the same alert
    // cannot both find it new.
    std::unique_lock lk(table.m);
    auto it = table.last.find(key);
    // With a window of 60,000 ms a repeat after 59,999 ms is inside and one after 60,000 ms is
    // not. The stored time is not moved by repeats, so the window runs from the last alert that
    // was delivered.
    const bool in_window = it != table.last.end() && now - it->second < window;
    // The open note of the condition, wherever it was stored (another window,
    // the agent): while the condition reads the same it stays that one note,
    // counted and moved to now, and nobody is told again.
    bool folded = false;
    // If the file lock is not obtained the lambda does not run and folded stays false; outside the
    // window the alert is then still delivered, though not stored.
    with_notes([&](std::vector<Note>& notes) {
      auto open = std::find_if(notes.begin(), notes.end(), [&](const Note& n) {
        return !n.acknowledged && repeat_key(n.category, n.title) == key;
      });
      // Inside the window category and title are enough to fold. After it severity and body must
      // match too: "91 % used" followed hours later by "95 % used" opens a second note.
      if (fold && open != notes.end() && (in_window || (open->severity == severity && open->body == stored_body))) {
        ++open->count;
        open->ts = note.ts;
        // Moves the note to the front and shifts the ones before it back by one: a, b, c with c
        // open becomes c, a, b. The id stays, so the age of the condition is kept.
        std::rotate(notes.begin(), open, open + 1);
        folded = true;
        return;
      }
      // Within the window a repeat with nothing to count on changes nothing.
      if (!in_window) notes.insert(notes.begin(), note);
    });
    if (folded || in_window) {
      // Released first because counts takes the file lock again and the event handler is outside
      // code; one that raised an alert on this thread would wait for the mutex forever.
      lk.unlock();
      emit("alerts_changed", counts());
      return;
    }
    table.last[key] = now;
  }
  emit("alert", note.serialize_value());

  // Quiet hours hold back only the desktop message, and not for critical notes; e-mail and webhook
  // ignore them.
  if (rules.desktop && (note.severity == "critical" || !in_quiet_hours(rules, local_hhmm(now))))
    desktop_notify(host, note.title, note.body);
  if (rules.email_to && (note.severity == "warning" || note.severity == "critical"))
    send_email(host, *rules.email_to, note, delivery);
  if (rules.webhook_url && severity_rank(note.severity) >= severity_rank(rules.webhook_min.value_or("warning")))
    post_webhook(host, *rules.webhook_url, note);
}

}  // namespace

int64_t repeat_window_ms(const Rules& rules) {
  // 0 minutes counts as 1 and gives 60,000 ms; 5 gives 300,000. The upper bound keeps the product
  // within int64_t.
  return static_cast<int64_t>(std::min<uint64_t>(std::max<uint64_t>(rules.cooldown_minutes, 1), INT64_MAX / 60'000)) *
         60'000;
}

fs::path notes_path() { return core::util::data_dir() / "notifications.json"; }

// The change must not call notify: that would take the repeat mutex after the file lock, the
// reverse of the order in notify_inner.
void with_notes(const std::function<void(std::vector<Note>&)>& change) {
  const fs::path path = notes_path();
  // Held from the read to the write: no other process's note is lost between.
  core::store::PathLock lock(path);
  if (!lock) return;  // logged by the lock, naming its file and holder
  const auto stored = core::store::load_json<std::vector<Note>>(path);
  auto notes = stored;
  // Cut before the change so that the callback sees no more than the limit, and again after it,
  // where an insertion at the front pushes out the oldest note.
  if (notes.size() > kMaxNotes) notes.resize(kMaxNotes);
  change(notes);
  if (notes.size() > kMaxNotes) notes.resize(kMaxNotes);
  // Pure readers such as counts therefore leave the file alone, unless it held more than the limit
  // and was cut.
  if (notes == stored) return;
  if (auto r = core::store::save_json(path, notes); !r)
    ZLOG_WARN(kLog, "notifications not saved: {}", r.error().message);
}

void notify(const core::Host& host, std::string_view category, std::string_view severity, std::string_view title,
            std::string_view body, std::string_view module, const DeliveryOptions& delivery) {
  try {
    notify_inner(host, category, severity, title, body, module, delivery);
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "notification '{}' dropped: {}", core::util::redact(title), e.what());
  } catch (...) {
    ZLOG_WARN(kLog, "notification '{}' dropped", core::util::redact(title));
  }
}

void notify_operation(const core::Host& host, std::string_view title, std::string_view result,
                      std::string_view module) {
  // Successes of other modules, and results other than these two words, raise nothing.
  if (result == "success") {
    if (module == "backup" || module == "cleanup" || module == "updates")
      notify(host, "maintenance", "info", fmt::format("Completed: {}", title), "", module);
  } else if (result == "failed") {
    notify(host, "operations", "warning", fmt::format("Operation failed: {}", title),
           "Open Tasks/History for details and recovery steps", module);
  }
}

json counts_of(const std::vector<Note>& notes) {
  uint64_t unread = 0, critical = 0, warning = 0;
  for (const auto& n : notes) {
    // Unread goes by the read mark, the other two by acknowledgement: a critical note that was
    // read but not acknowledged still counts as critical.
    if (!n.read) ++unread;
    if (!n.acknowledged && n.severity == "critical") ++critical;
    if (!n.acknowledged && n.severity == "warning") ++warning;
  }
  return json{{"unread", unread}, {"critical", critical}, {"warning", warning}};
}

json counts() {
  std::vector<Note> copy;
  // Copies the list out so that the counting happens after the file lock is released. If the lock
  // fails, the copy is empty and all three counts are 0.
  with_notes([&](std::vector<Note>& notes) { copy = notes; });
  return counts_of(copy);
}

void notify_test(const core::Host& host) {
  {
    auto& table = repeats();
    std::lock_guard g(table.m);
    // Without this a second test within the window would be dropped as a repeat.
    table.last.erase("system|Test notification");
  }
  try {
    notify_inner(host, "system", "info", "Test notification", "Notifications from Zerlap Orvan are working.", "alerts",
                 {}, false);
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "test notification dropped: {}", e.what());
  }
}

void forget_repeats() {
  auto& table = repeats();
  std::lock_guard g(table.m);
  table.last.clear();
}

int severity_rank(std::string_view severity) {
  if (severity == "warning") return 1;
  if (severity == "critical") return 2;
  return 0;
}

bool in_quiet_hours(const Rules& rules, std::string_view hhmm) {
  if (!rules.quiet_start || !rules.quiet_end) return false;
  std::string_view start = *rules.quiet_start, end = *rules.quiet_end;
  // Comparing as text works because "HH:MM" has leading zeros. The start is inside and the end
  // outside; equal bounds give no quiet time.
  if (start <= end) return start <= hhmm && hhmm < end;
  // A span over midnight: with 22:00 to 07:00, 23:30 and 06:59 are quiet and 07:00 is not.
  return hhmm >= start || hhmm < end;
}

bool due_for_escalation(const Note& note, uint64_t after_hours, int64_t now_ms) {
  // An after_hours of 0 switches escalation off.
  if (after_hours == 0 || note.severity != "warning" || note.acknowledged || note.escalated) return false;
  // Counted from when the condition was first stored (the id's milliseconds):
  // a repeat moves "ts" on, not the age of the warning.
  std::optional<int64_t> opened;
  if (note.id.size() > 1 && note.id.front() == 'n') {
    int64_t ms = 0;
    auto [end, ec] = std::from_chars(note.id.data() + 1, note.id.data() + note.id.size(), ms);
    // The whole rest of the id must be digits; otherwise the note's "ts" is used instead.
    if (ec == std::errc() && end == note.id.data() + note.id.size()) opened = ms;
  }
  if (!opened) {
    auto ts = core::util::parse_rfc3339(note.ts);
    if (!ts) return false;
    opened = static_cast<int64_t>(*ts) * 1000;
  }
  // Whole hours, the fraction dropped toward zero.
  int64_t hours = (now_ms - *opened) / 3'600'000;
  // With after_hours 24, an age of 23 h 59 min gives 23 and is not yet due. The sign is checked
  // before the cast, as a negative age would turn into a huge unsigned number.
  return hours >= 0 && static_cast<uint64_t>(hours) >= after_hours;
}

}  // namespace notifications
