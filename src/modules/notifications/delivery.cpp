/*
 * Carries a stored note out of the process: events and desktop messages on the caller's thread,
 * e-mail through one queue with a single thread, and each posted webhook on a thread of its own.
 * Both background paths raise a shared counter before their work can finish and lower it once
 * their data is released, which lets wait_for_deliveries tell when the process may end. The
 * threads are detached, so they own copies of what they need, and their failures end in the log
 * instead of reaching the caller.
 */
#include "modules/notifications/delivery.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/net/http.hpp"
#include "core/ports.hpp"
#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/mod.hpp"
#include "modules/notifications/clock.hpp"
#include "modules/notifications/rules.hpp"

namespace notifications {
namespace fs = std::filesystem;
using core::AppError;
using core::json;

namespace {
constexpr std::string_view kLog = "zorq::notifications";
constexpr std::string_view kLocalOnly = "Local-only mode is on; webhooks to external services are disabled";
// A delivery that takes longer than this has failed.
constexpr auto kWebhookTimeout = std::chrono::seconds(10);

// ---- work in flight ----
struct InFlight {
  std::mutex m;
  std::condition_variable cv;
  // Mails queued and jobs started but not finished; read and changed under m.
  size_t count = 0;
};
// Never destroyed, because detached threads may still lower the count while the process exits.
InFlight& in_flight() {
  static auto* f = new InFlight;
  return *f;
}
void work_started() {
  std::lock_guard g(in_flight().m);
  ++in_flight().count;
}
void work_ended() {
  auto& f = in_flight();
  std::lock_guard g(f.m);
  // The count is unsigned, so going below 0 would wrap to a huge number and leave waiters stuck.
  if (f.count > 0) --f.count;
  f.cv.notify_all();
}

// ---- the mail thread ----
struct Mail {
  core::Host host;  // a copy: the mail thread outlives the call that queued it
  std::string program;
  std::string address;
  std::string message;
  std::chrono::milliseconds limit;
};
// One thread empties the queue, so mails go out one at a time in the order they were queued.
struct MailQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Mail> queue;
  // Set when the mail thread starts and not reset, as mail_loop has no way out. Guarded by m.
  bool running = false;
};
MailQueue& mail_queue() {
  static auto* q = new MailQueue;
  return *q;
}

void deliver(const Mail& mail) {
  // The "--" ends the options, so an address that begins with "-" is not read as one.
  auto r = mail.host.run_input(mail.program, {"--", mail.address}, mail.message, mail.limit);
  if (!r) ZLOG_WARN(kLog, "e-mail not handed over: {}", r.error().message);
}

void mail_loop() {
  auto& q = mail_queue();
  for (;;) {
    {
      Mail next;
      {
        std::unique_lock lk(q.m);
        q.cv.wait(lk, [&] { return !q.queue.empty(); });
        // Taken out under the lock but delivered after it is released, so a slow mail program does
        // not block send_email.
        next = std::move(q.queue.front());
        q.queue.pop_front();
      }
      // An exception leaving a thread's function would end the whole process, so both kinds are
      // caught here.
      try {
        deliver(next);
      } catch (const std::exception& e) {
        ZLOG_WARN(kLog, "e-mail delivery failed: {}", e.what());
      } catch (...) {
        ZLOG_WARN(kLog, "e-mail delivery failed");
      }
    }
    // Counted done only once nothing of it is left: a process waiting for
    // its deliveries may end right after.
    work_ended();
  }
}

// The parameter is unsigned because UTF-8 bytes from 0x80 up are negative in a signed char and
// would pass as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Keeps a text on one line: "a\nb" becomes "a b". A two-byte C1 control becomes a single space,
// and other UTF-8 text passes unchanged.
std::string blank_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // C1 controls arrive as U+0080..U+009F: 0xC2 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';
      ++i;
    } else {
      out += is_control(c) ? ' ' : text[i];
    }
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void log_delivery(const core::Host& host, const Delivery& d, const Note& note) {
  auto store = core::store::open_store("webhook");
  if (!store) return;
  auto r = store->append(json{{"ok", d.ok}, {"result", d.text}, {"title", note.title}, {"ts", iso_at(host.wall_ms())}});
  if (!r) ZLOG_WARN(kLog, "webhook log not written: {}", r.error().message);
}

Delivery failed(std::string text) { return {false, std::move(text)}; }

}  // namespace

void emit(std::string_view event, const json& payload) {
  // Without a registered emitter the event is dropped.
  if (const auto* e = core::ports::event_emitter()) (*e)(event, payload);
}

void desktop_notify(const core::Host& host, std::string_view title, std::string_view body) {
  // A registered notifier replaces notify-send; the two are not both used.
  if (const auto* n = core::ports::desktop_notifier()) {
    (*n)(title, body);
    return;
  }
  notify_send(host, title, body);
}

void notify_send(const core::Host& host, std::string_view title, std::string_view body) {
  if (!host.has_tool("notify-send")) return;
  // The "--" lets a title begin with "-". The result is dropped, so a desktop message that fails
  // is neither logged nor tried again.
  auto r = host.run("notify-send", {"-a", "Zerlap Orvan", "--", std::string(title), std::string(body)},
                    std::chrono::seconds(30));
  (void)r;
}

bool email_supported(const core::Host& host, const DeliveryOptions& options) {
  // The same lookup as in send_email, so true means that a program would be chosen there.
  for (const auto& p : options.mail_programs)
    if (host.has_tool(p.lookup)) return true;
  return false;
}

std::string email_message(const Note& note) {
  // The empty line ends the mail headers. A line break in the title would start another header, so
  // the title is blanked, while the body comes after that line and keeps its breaks.
  return fmt::format("Subject: [Zerlap Orvan] {}\n\n{}\n\nSeverity: {}\nTime: {}\n", blank_controls(note.title),
                     note.body, note.severity, note.ts);
}

void send_email(const core::Host& host, std::string_view address, const Note& note, const DeliveryOptions& options) {
  try {
    const MailProgram* chosen = nullptr;
    for (const auto& p : options.mail_programs)
      if (host.has_tool(p.lookup)) {
        chosen = &p;
        break;
      }
    if (!chosen) return;
    auto& q = mail_queue();
    // Held to the end, so a newly started mail thread cannot take the mail before it has been
    // counted.
    std::lock_guard g(q.m);
    q.queue.push_back({host, chosen->path, std::string(address), email_message(note), options.mail_limit});
    work_started();
    if (!q.running) {
      try {
        std::thread(mail_loop).detach();
        q.running = true;
      } catch (...) {
        // The mail just pushed is still the last one, as the lock has been held since. Mail and
        // count are both taken back, or a waiter would wait for a delivery nobody makes.
        q.queue.pop_back();
        work_ended();
        return;
      }
    }
    q.cv.notify_one();
  } catch (const std::exception& e) {
    ZLOG_WARN(kLog, "e-mail not queued: {}", e.what());
  }
}

std::string webhook_body(const Note& note, std::string_view host) {
  json v{{"body", note.body},
         {"category", note.category},
         {"host", host},
         {"severity", note.severity},
         {"source", "Zerlap Orvan"},
         {"text", fmt::format("[{}] {} \u2014 {}", upper(note.severity), note.title, note.body)},
         {"time", note.ts},
         {"title", note.title}};
  return core::json_io::dump_compact(v);
}

Delivery send_webhook(const core::Host& host, std::string_view url, const Note& note) {
  std::string_view head = url.substr(0, 16);
  if (core::store::load_prefs().local_only && head != "http://localhost" && head != "http://127.0.0.1")
    return failed(std::string(kLocalOnly));
  // The file may have been edited by hand or imported: the save rule again.
  if (auto ok = check_webhook_url(url); !ok) return failed(ok.error().message);
  // A host name that cannot be read is sent as empty text and does not stop the delivery.
  std::string hostname = core::util::read_trimmed(host.path("/proc/sys/kernel/hostname")).value_or("");
  core::net::Request req;
  req.method = "POST";
  req.url = std::string(url);
  req.headers = {"Content-Type: application/json"};
  req.body = webhook_body(note, hostname);
  req.timeout = kWebhookTimeout;
  // Only the status is used, so the reply's body is not kept.
  req.keep_body = false;
  auto r = core::net::perform(req);
  // Nothing left this machine: no delivery to log.
  if (r.failure == core::net::Failure::Unavailable || r.failure == core::net::Failure::Refused)
    return failed(std::move(r.error));

  // The status decides, as with any client that reads the reply's first line.
  std::string code = fmt::format("{:03}", r.status);
  Delivery d = code.front() == '2' ? Delivery{true, fmt::format("HTTP {}", code)}
                                   : failed(fmt::format("HTTP {} {}", code, core::util::redact(r.error)));
  // Logged for success and failure alike; the earlier returns leave no entry.
  log_delivery(host, d, note);
  return d;
}

// Takes url and note by value and captures a copy of the host, since the thread may run on after
// the caller has returned.
void post_webhook(const core::Host& host, std::string url, Note note) {
  start_counted("webhook delivery", [host, url = std::move(url), note = std::move(note)] {
    auto d = send_webhook(host, url, note);
    if (!d.ok) ZLOG_DEBUG(kLog, "webhook delivery failed: {}", d.text);
  });
}

std::vector<json> delivery_log(size_t limit) {
  if (auto store = core::store::open_store("webhook")) return store->read_recent(limit);
  return {};
}

size_t work_in_flight() {
  std::lock_guard g(in_flight().m);
  return in_flight().count;
}

// Returns what is still unfinished: 0 means all done, more means that the budget ran out. Without
// a budget it waits for as long as it takes.
size_t wait_for_deliveries(std::optional<std::chrono::milliseconds> budget) {
  auto& f = in_flight();
  std::unique_lock lk(f.m);
  auto none_left = [&] { return f.count == 0; };
  if (budget)
    f.cv.wait_for(lk, *budget, none_left);
  else
    f.cv.wait(lk, none_left);
  return f.count;
}

void start_counted(std::string_view what, std::function<void()> job) {
  // Counted before the thread exists, so a wait that begins right after this call already includes
  // the job.
  work_started();
  try {
    std::thread([what = std::string(what), job = std::move(job)]() mutable {
      try {
        job();
      } catch (const std::exception& e) {
        ZLOG_WARN(kLog, "{} failed: {}", what, e.what());
      } catch (...) {
        ZLOG_WARN(kLog, "{} failed", what);
      }
      // Destroys the job and all it captured before it counts as done, because the process may end
      // as soon as the count reaches 0.
      job = nullptr;
      work_ended();
    }).detach();
  } catch (const std::exception& e) {
    // No thread was started to lower the count, so it is done here.
    work_ended();
    ZLOG_WARN(kLog, "{} not started: {}", what, e.what());
  }
}

}  // namespace notifications
