#pragma once
// How a stored notification leaves the program: the window's events, the
// desktop, e-mail through the machine's own mail program, and webhooks
// through the HTTP client, with their delivery log. E-mail and webhooks never hold up
// the caller; the process can wait for what it started before it ends.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope.hpp"
#include "core/error.hpp"
#include "core/host.hpp"
#include "core/json_fwd.hpp"
#include "core/store/alerts.hpp"

namespace notifications {

using core::store::Note;

// A mail program: found when the host has `lookup` (a tool name, or a path),
// then run from `path`.
struct MailProgram {
  std::string lookup;
  std::string path;
};

// How e-mail leaves, passed down by whoever delivers; the hostname a webhook
// names is the host's /proc/sys/kernel/hostname.
struct DeliveryOptions {
  std::vector<MailProgram> mail_programs{{"sendmail", "/usr/sbin/sendmail"}, {"msmtp", "/usr/bin/msmtp"}};
  // A mail program still running after this is killed.
  std::chrono::milliseconds mail_limit{60'000};
};

// A front-end event through the window's emitter; dropped without a window.
void emit(std::string_view event, const core::json& payload);

// The window's notifier, else notify-send, else nothing.
void desktop_notify(const core::Host& host, std::string_view title, std::string_view body);
// The host's notify-send -a "Zerlap Orvan" -- title body, 30 s at most;
// outcome ignored.
void notify_send(const core::Host& host, std::string_view title, std::string_view body);

// Whether one of the mail programs is there.
bool email_supported(const core::Host& host, const DeliveryOptions& options = {});
// The message handed to the mail program; control characters of the title
// become blanks, so it cannot end the Subject line or add a header.
std::string email_message(const Note& note);
// Queues the message for the one mail thread and returns at once; every
// failure is ignored. Without a mail program nothing happens.
void send_email(const core::Host& host, std::string_view address, const Note& note,
                const DeliveryOptions& options = {});

// The webhook message: compact, keys sorted.
std::string webhook_body(const Note& note, std::string_view host);

struct Delivery {
  bool ok = false;
  std::string text;  // "HTTP {code}" on success, else the reason
};
// Posts one note in the calling thread, 10 s at most, redirects not
// followed; logs every delivery that was sent, at the host's time.
Delivery send_webhook(const core::Host& host, std::string_view url, const Note& note);
// send_webhook on a thread of its own (with a copy of the host); the result
// goes to the log only.
void post_webhook(const core::Host& host, std::string url, Note note);

// The last `limit` lines of the delivery log, newest first.
std::vector<core::json> delivery_log(size_t limit);

// Background work of this module (deliveries, check passes) running or
// queued now.
size_t work_in_flight();
// How long the agent and the window wait for deliveries when they end.
inline constexpr std::chrono::milliseconds kShutdownDeliveryBudget{15'000};
// Waits until none is left, or at most `budget`; answers what is left.
size_t wait_for_deliveries(std::optional<std::chrono::milliseconds> budget = std::nullopt);
// Runs `job` on a detached thread counted by work_in_flight; its exceptions
// are caught and logged.
void start_counted(std::string_view what, std::function<void()> job);

}  // namespace notifications
