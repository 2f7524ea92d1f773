/*
 * Answers the inbox requests: listing, marking and clearing notes, sending tests and returning the
 * webhook log. Edits are made inside with_notes, whose callback receives the list of notes. mark
 * and clear then emit the new counts and finish with list, so the caller gets the inbox as it
 * stands after the change. list also escalates notes that are due, so even a plain read can alter
 * them.
 */
#include "features/alerts/inbox.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "modules/mod.hpp"
#include "modules/notifications/centre.hpp"
#include "modules/notifications/clock.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/notifications/rules.hpp"

namespace alerts {
using core::json;
using notifications::Note;

namespace {

constexpr std::string_view kNoMail =
    "Email alerts need a local mail transfer agent (e.g. msmtp-mta). Zerlap Orvan never stores SMTP passwords.";

json notes_json(const std::vector<Note>& notes) {
  json a = json::array();
  for (const auto& n : notes) a.push_back(n.serialize_value());
  return a;
}

}  // namespace

core::Envelope list(const core::Host& host) {
  const notifications::Rules rules = notifications::load_rules();
  const int64_t now = host.wall_ms();
  // Both are copies, so the desktop notices and the reply are built after with_notes has returned.
  std::vector<Note> escalated, copy;
  notifications::with_notes([&](std::vector<Note>& notes) {
    for (auto& n : notes) {
      if (!notifications::due_for_escalation(n, rules.escalate_after_hours, now)) continue;
      n.severity = "critical";
      n.escalated = true;
      escalated.push_back(n);
    }
    // Taken after the loop, so the reply already shows the new severities.
    copy = notes;
  });
  for (const auto& n : escalated) notifications::desktop_notify(host, fmt::format("Escalated: {}", n.title), n.body);

  // Counted from the same copy that is returned, so the number agrees with the notes beside it.
  uint64_t unread = static_cast<uint64_t>(std::count_if(copy.begin(), copy.end(), [](const Note& n) { return !n.read; }));
  bool mail = notifications::email_supported(host);
  return modules::ok(json{{"notifications", notes_json(copy)},
                          {"unread", unread},
                          {"email_supported", mail},
                          {"email_note", mail ? "" : kNoMail}});
}

// Changes the notes named in `ids`, or every note when `all` is set. Unknown ids are ignored; with
// neither given no note changes, yet the event is still emitted and the list returned.
core::Envelope mark(const core::Host& host, const json& args) {
  std::vector<std::string> ids;
  if (const json* v = modules::member(args, "ids"); v && v->is_array())
    for (const auto& e : *v)
      if (e.is_string()) ids.push_back(e.get<std::string>());
  const bool all = modules::flag(args, "all");
  // Keeps "not given" apart from false: an absent or non-boolean value leaves the field of the
  // note as it is.
  auto boolean = [&](std::string_view k) -> std::optional<bool> {
    const json* v = modules::member(args, k);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
  };
  const auto read = boolean("read");
  const auto acknowledged = boolean("acknowledged");

  notifications::with_notes([&](std::vector<Note>& notes) {
    for (auto& n : notes) {
      if (!all && std::find(ids.begin(), ids.end(), n.id) == ids.end()) continue;
      if (read) n.read = *read;
      if (acknowledged) {
        n.acknowledged = *acknowledged;
        // Acknowledging implies reading and is applied last, so read=false with acknowledged=true
        // ends as read. Withdrawing an acknowledgement leaves the read mark alone.
        if (*acknowledged) n.read = true;
      }
    }
  });
  notifications::emit("alerts_changed", notifications::counts());
  return list(host);
}

core::Envelope clear(const core::Host& host) {
  notifications::with_notes([](std::vector<Note>& notes) {
    // Either mark is enough for removal; only notes both unread and unacknowledged stay.
    std::erase_if(notes, [](const Note& n) { return n.read || n.acknowledged; });
  });
  notifications::emit("alerts_changed", notifications::counts());
  return list(host);
}

core::Envelope test(const core::Host& host) {
  notifications::notify_test(host);
  return list(host);
}

core::Envelope webhook_log() {
  json lines = json::array();
  for (auto& v : notifications::delivery_log(100)) lines.push_back(std::move(v));
  return modules::ok(std::move(lines));
}

core::AppResult<core::Envelope> test_webhook(const core::Host& host) {
  notifications::Rules r = notifications::load_rules();
  if (!r.webhook_url) return core::AppError::invalid("No webhook URL configured");
  // This note is built here and passed straight to send_webhook, without being added through
  // with_notes.
  Note note;
  note.id = "test";
  note.ts = notifications::iso_at(host.wall_ms());
  note.category = "system";
  note.severity = "info";
  note.title = "Test notification";
  note.body = "Webhook delivery from Zerlap Orvan is working.";
  note.module = "alerts";
  note.read = true;
  note.acknowledged = true;
  note.count = 1;
  auto d = notifications::send_webhook(host, *r.webhook_url, note);
  // The delivery's outcome is known at this point, so the caller gets its text whether it failed
  // or succeeded.
  if (!d.ok) return core::AppError::invalid(fmt::format("Webhook delivery failed: {}", d.text));
  return modules::ok(json{{"delivered", true}, {"detail", d.text}});
}

}  // namespace alerts
