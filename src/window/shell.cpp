// The GTK/WebKitGTK shell. Everything touching GTK or WebKit runs on the main
// thread; other threads reach it through post_main().
#include "window/window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <signal.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "window/ipc/commands.hpp"
#include "window/ipc/ui_bridge.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "window/heap_trim.hpp"
#include "window/permissions.hpp"
#include "window/policy.hpp"
#include "core/util/folders.hpp"
#include "core/util/unique_file.hpp"

namespace window {
namespace {

constexpr std::string_view kTarget = "zorq::app::window";
constexpr size_t kMaxQueuedEvents = 10000;

// The page bridge (bridge.js) reaches the shell with POST requests on the
// app's own scheme: a command, the wait for the next events, a frame
// painted. Not a script message handler, nor scripts run from here: either
// starts a script engine in this process (about 3.5 MiB) only to carry text.
constexpr std::string_view kInvokePath = "/__zorq/invoke";
constexpr std::string_view kEventsPath = "/__zorq/events";
constexpr std::string_view kFramePath = "/__zorq/frame";
// Not a page event: the bridge answers it with a request to kFramePath
// after its next two animation frames.
constexpr std::string_view kFrameEvent = "__frame";
// The splash has no bridge: this reports its first frame after its load.
constexpr const char* kSplashFrameScript =
    "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
    " fetch('/__zorq/frame', { method: 'POST' }).catch(() => {}))));";

void post_main(std::function<void()> f) {
  auto* p = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

struct Shell;
Shell* g_shell = nullptr;  // main thread only

class Handle : public ipc::AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload_json) override;
  bool main_has_focus() override { return main_active.load(); }
  void show_notification(const std::string& title, const std::string& body) override;
  void reveal_main(uint64_t delay_ms, std::function<void()> done) override;

  std::atomic<bool> main_active{false};
  std::atomic<bool> alive{true};
  std::mutex mu;
  std::deque<std::pair<std::string, std::string>> queue;
  bool flush_posted = false;
  GThreadPool* notify_pool = nullptr;
};

struct Shell {
  const AppContext* ctx = nullptr;
  Hooks hooks;
  Options opts;
  WebKitWebContext* web = nullptr;
  GtkWidget* main_win = nullptr;
  WebKitWebView* main_view = nullptr;
  GtkWidget* splash_win = nullptr;
  GThreadPool* pool = nullptr;
  std::shared_ptr<Handle> handle;
  std::string bridge_script;  // from the asset table, injected into "main"
  // Set by the first close request: nothing shows or starts after it.
  bool stopping = false;
  bool web_started = false;
  // Commands handed to the worker pool and not answered yet.
  int outstanding = 0;
  bool after_ready_started = false;
  // The main window has been asked on screen.
  bool revealed = false;
  // Until its window shows, the main view draws in an off-screen window of
  // the same size: WebKit paints only a view that is mapped, and a window
  // mapped before its page has painted shows an empty frame.
  GtkWidget* main_stage = nullptr;
  WebKitWebView* splash_view = nullptr;
  bool splash_painted = false;
  // Events for the main page, and its request that waits for them.
  std::deque<std::pair<std::string, std::string>> events;
  WebKitURISchemeRequest* events_request = nullptr;
};

bool is_web_uri(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://");
}

bool navigable(const Shell& s, const char* uri) {
  if (!uri) return false;
  if (is_app_uri(uri)) return true;
  for (const auto& p : s.opts.extra_navigable)
    if (g_str_has_prefix(uri, p.c_str())) return true;
  return false;
}

// ---- events ----

void respond(WebKitURISchemeRequest* req, std::string body, std::string_view type,
             const std::optional<std::string>& csp);

// Queues an event for the main page; send_events() hands the queue over.
void queue_event(const std::string& name, const std::string& payload) {
  Shell* s = g_shell;
  if (!s || !s->main_view) return;
  const char* uri = webkit_web_view_get_uri(s->main_view);
  if (!uri || !is_app_uri(uri)) return;
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
      !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr))
    return;
  if (s->events.size() >= kMaxQueuedEvents) s->events.pop_front();
  s->events.emplace_back(name, payload);
}

// Answers the page's waiting request with every queued event, as
// [[name, payload text], ...].
void send_events() {
  Shell* s = g_shell;
  if (!s || !s->events_request || s->events.empty()) return;
  core::json batch = core::json::array();
  for (auto& [name, payload] : s->events) batch.push_back(core::json::array({std::move(name), std::move(payload)}));
  s->events.clear();
  WebKitURISchemeRequest* req = std::exchange(s->events_request, nullptr);
  respond(req, core::json_io::dump_compact(batch), "application/json", std::nullopt);
  g_object_unref(req);
}

void Handle::emit(const std::string& event, const std::string& payload_json) {
  if (!alive.load()) return;
  {
    std::lock_guard lock(mu);
    if (queue.size() >= kMaxQueuedEvents) queue.pop_front();
    queue.emplace_back(event, payload_json);
    if (flush_posted) return;
    flush_posted = true;
  }
  // Not under the lock: on the GTK thread itself (task events are flushed
  // there) the flush runs at once and takes the lock again.
  post_main([this] {
    std::deque<std::pair<std::string, std::string>> batch;
    {
      std::lock_guard l(mu);
      batch.swap(queue);
      flush_posted = false;
    }
    for (const auto& [n, p] : batch) queue_event(n, p);
    send_events();
  });
}

// ---- notifications: libnotify talks D-Bus synchronously, so never on the GTK thread ----

struct Notice {
  std::string title, body;
};

void notify_worker(gpointer data, gpointer) {
  std::unique_ptr<Notice> n(static_cast<Notice*>(data));
  NotifyNotification* nn = notify_notification_new(n->title.c_str(), n->body.c_str(), "dialog-information");
  GError* err = nullptr;
  if (!notify_notification_show(nn, &err)) {
    ZLOG_DEBUG(kTarget, "desktop notification not shown: {}", err ? err->message : "unknown error");
    if (err) g_error_free(err);
  }
  g_object_unref(nn);
}

void Handle::show_notification(const std::string& title, const std::string& body) {
  if (!alive.load() || !notify_pool) return;
  g_thread_pool_push(notify_pool, new Notice{title, body}, nullptr);
}

// ---- reveal ----

void close_splash() {
  Shell* s = g_shell;
  if (!s || !s->splash_win) return;
  // A window never shown ignores a close request: it, its view and the
  // view's web process would stay for good.
  if (gtk_widget_get_realized(s->splash_win))
    gtk_window_close(GTK_WINDOW(s->splash_win));
  else
    gtk_widget_destroy(s->splash_win);
}

// ---- first paint ----
// The main window goes on screen only once its page has painted a frame:
// the view draws in its off-screen stage until then, and moves into the
// window with that frame in hand. The splash is on screen from the start,
// in its page's colour until the page paints: the start must never wait on
// a web process to show that it is under way.

void log_painted(const char* what) { ZLOG_INFO(kTarget, "{} painted {} ms after start", what, ipc::ms_since_start()); }

// The page reports a frame at its second animation frame: its first frame
// has then been painted and sent to this process, ahead of the report on
// the same channel.
// A page that never renders (its process gone) must not keep its window off
// screen: past this wait it shows as it is.
constexpr guint kFirstFrameWaitMs = 3000;

struct FrameWait {
  WebKitWebView* view;
  std::function<void()> then;
  guint timer = 0;
};
std::vector<FrameWait*> g_frame_waits;  // main thread only

void frame_wait_fire(FrameWait* w) {
  std::erase(g_frame_waits, w);
  if (w->timer) g_source_remove(w->timer);
  std::function<void()> then = std::move(w->then);
  delete w;
  then();
}

// Calls `then` on the main loop once the view's page has reported a frame
// painted, or after kFirstFrameWaitMs at the latest; exactly once. The page
// reports one when asked, through its bridge.
void after_first_frame(WebKitWebView* view, std::function<void()> then) {
  auto* w = new FrameWait{view, std::move(then)};
  g_frame_waits.push_back(w);
  w->timer = g_timeout_add(
      kFirstFrameWaitMs,
      [](gpointer d) -> gboolean {
        auto* fw = static_cast<FrameWait*>(d);
        fw->timer = 0;
        ZLOG_INFO(kTarget, "no first frame in {} ms; showing the window as it is", kFirstFrameWaitMs);
        frame_wait_fire(fw);
        return G_SOURCE_REMOVE;
      },
      w);
  queue_event(std::string(kFrameEvent), "null");
  send_events();
}

void on_frame_report(WebKitWebView* view) {
  for (FrameWait* w : g_frame_waits) {
    if (w->view == view) {
      frame_wait_fire(w);
      return;
    }
  }
  // The splash reports its first frame by itself, after its load.
  Shell* s = g_shell;
  if (s && view == s->splash_view && !s->splash_painted) {
    s->splash_painted = true;
    log_painted("splash");
  }
}

// A stage's pixels are never shown, so an image in the process's own memory
// holds them. By default they would be an X pixmap, and the stage's first
// paint a full-window upload through cairo's X shared-memory pool, which
// keeps every page it has touched: the window's own uploads a moment later,
// with the splash's small ones in between, often land elsewhere in it.
cairo_surface_t* on_stage_create_surface(GdkWindow* window, int width, int height, gpointer) {
  int scale = gdk_window_get_scale_factor(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

void on_stage_realize(GtkWidget* stage, gpointer) {
  g_signal_connect(gtk_widget_get_window(stage), "create-surface", G_CALLBACK(on_stage_create_surface), nullptr);
}

// Moves the view from its off-screen stage into its window; the stage goes.
void unstage(GtkWidget*& stage, GtkWidget* win) {
  if (!stage || !win) return;
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(stage));
  if (view) {
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(stage), view);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_object_unref(view);
  }
  gtk_widget_destroy(stage);
  stage = nullptr;
}

// The main window's first frame on screen, for the start-up figures.
gboolean on_main_first_draw(GtkWidget* w, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<gpointer>(&on_main_first_draw), nullptr);
  log_painted("main window");
  return FALSE;
}

void show_main(const std::function<void()>& done) {
  Shell* s = g_shell;
  if (s && s->stopping) {
    // Shutting down: the main window stays hidden.
  } else if (s && s->main_win) {
    unstage(s->main_stage, s->main_win);
    // The splash goes once the main window is really on screen, so there is
    // never a moment with neither.
    g_signal_connect(s->main_win, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       g_signal_handlers_disconnect_by_data(w, reinterpret_cast<gpointer>(&close_splash));
                       close_splash();
                       return FALSE;
                     }),
                     reinterpret_cast<gpointer>(&close_splash));
    if (!gtk_widget_get_mapped(s->main_win)) g_signal_connect(s->main_win, "draw", G_CALLBACK(on_main_first_draw), nullptr);
    gtk_widget_show(s->main_win);
    gtk_window_deiconify(GTK_WINDOW(s->main_win));
    gtk_window_present(GTK_WINDOW(s->main_win));
  } else {
    close_splash();
  }
  if (done) done();
}

void do_reveal(const std::function<void()>& done) {
  Shell* s = g_shell;
  if (!s || s->revealed) {
    if (done) done();
    return;
  }
  s->revealed = true;
  // Still in its stage: the window shows once the page's frame is painted.
  if (s->main_stage && s->main_view && !s->stopping) {
    after_first_frame(s->main_view, [done] { show_main(done); });
    return;
  }
  show_main(done);
}

void Handle::reveal_main(uint64_t delay_ms, std::function<void()> done) {
  post_main([delay_ms, done = std::move(done)]() mutable {
    if (delay_ms == 0) {
      do_reveal(done);
      return;
    }
    auto* f = new std::function<void()>(std::move(done));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms),
        [](gpointer d) -> gboolean {
          do_reveal(*static_cast<std::function<void()>*>(d));
          return G_SOURCE_REMOVE;
        },
        f, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  });
}

// ---- IPC ----

struct Job {
  std::function<ipc::commands::Reply()> work;
  ipc::commands::Reply reply;
  WebKitURISchemeRequest* req = nullptr;
  bool app_ready = false;
};

void start_after_ready();

void answer(WebKitURISchemeRequest* req, const ipc::commands::Reply& r) {
  // r.text is compact JSON text that we wrote ourselves.
  std::string text = std::string(r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":") + r.text + "}";
  respond(req, std::move(text), "application/json", std::nullopt);
}

void pool_worker(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  job->reply = job->work();
  post_main([job] {
    answer(job->req, job->reply);
    g_object_unref(job->req);
    if (g_shell) g_shell->outstanding -= 1;
    if (job->app_ready) start_after_ready();
    delete job;
  });
}

// The request's body: the page's text, already in this process.
std::string request_body(WebKitURISchemeRequest* req) {
  std::string text;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  if (!in) return text;
  char buf[16384];
  gssize n = 0;
  while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0) text.append(buf, static_cast<size_t>(n));
  g_object_unref(in);
  return text;
}

// Whether the request comes from the app's own page in "main": only that
// page may call commands and receive events.
bool from_main_page(const Shell* s, WebKitURISchemeRequest* req, const char** uri) {
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(req);
  *uri = from ? webkit_web_view_get_uri(from) : nullptr;
  return s && from && from == s->main_view && *uri && is_app_uri(*uri);
}

void on_invoke(WebKitURISchemeRequest* req) {
  Shell* s = g_shell;
  const char* uri = nullptr;
  if (!from_main_page(s, req, &uri)) {
    ZLOG_WARN(kTarget, "refused IPC message from {}", uri ? ipc::commands::escape_controls(uri) : "(no page)");
    answer(req, ipc::commands::Reply::fail(core::AppError::make(core::ErrorCode::PermissionDenied,
                                                                 "Commands are only accepted from the app's own pages")));
    return;
  }
  core::json msg = core::json_io::parse_or_null(request_body(req));
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    answer(req, ipc::commands::Reply::fail_text("malformed command message"));
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  core::json args = msg.contains("args") ? msg["args"] : core::json::object();
  auto call = ipc::commands::prepare(cmd, args, s->handle);
  if (call.now) {
    answer(req, *call.now);
    return;
  }
  auto* job = new Job{std::move(call.work), {}, static_cast<WebKitURISchemeRequest*>(g_object_ref(req)),
                      cmd == "app_ready"};
  s->outstanding += 1;
  GError* err = nullptr;
  if (!g_thread_pool_push(s->pool, job, &err)) {
    s->outstanding -= 1;
    answer(req, ipc::commands::Reply::fail(core::AppError::make(
                    core::ErrorCode::Internal, err ? err->message : "no worker available")));
    if (err) g_error_free(err);
    g_object_unref(job->req);
    delete job;
  }
}

void finish_not_found(WebKitURISchemeRequest* req);

// The page's wait for events: held until there are some. A newer wait
// (the page loaded again) ends the older one empty.
void on_events_wait(WebKitURISchemeRequest* req) {
  Shell* s = g_shell;
  const char* uri = nullptr;
  if (!from_main_page(s, req, &uri)) {
    finish_not_found(req);
    return;
  }
  if (WebKitURISchemeRequest* old = std::exchange(s->events_request, nullptr)) {
    respond(old, "[]", "application/json", std::nullopt);
    g_object_unref(old);
  }
  s->events_request = static_cast<WebKitURISchemeRequest*>(g_object_ref(req));
  send_events();
}

void on_frame(WebKitURISchemeRequest* req) {
  Shell* s = g_shell;
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(req);
  const char* uri = from ? webkit_web_view_get_uri(from) : nullptr;
  if (!s || !from || (from != s->main_view && from != s->splash_view) || !uri || !is_app_uri(uri)) {
    finish_not_found(req);
    return;
  }
  respond(req, "", "text/plain", std::nullopt);
  on_frame_report(from);
}

// A POST on the app's scheme: the bridge's requests, nothing else.
void on_bridge_request(WebKitURISchemeRequest* req, std::string_view path) {
  if (path == kInvokePath)
    on_invoke(req);
  else if (path == kEventsPath)
    on_events_wait(req);
  else if (path == kFramePath)
    on_frame(req);
  else
    finish_not_found(req);
}

// ---- the test probe's page script ----

void on_page_script(GObject* view, GAsyncResult* result, gpointer) {
  GError* err = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err);
  Shell* s = g_shell;
  if (!s || !s->opts.after_ready) return;
  if (!value) {
    s->opts.after_ready->done(false, err ? err->message : "the script failed");
    if (err) g_error_free(err);
    return;
  }
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  s->opts.after_ready->done(text != nullptr, text ? text : "the script's result is not JSON");
  g_free(text);
  g_object_unref(value);
}

// Runs once the page has been quiet for two ticks in a row.
gboolean after_ready_tick(gpointer data) {
  auto* quiet = static_cast<int*>(data);
  Shell* s = g_shell;
  if (!s || !s->main_view || s->stopping) return G_SOURCE_REMOVE;
  *quiet = s->outstanding == 0 ? *quiet + 1 : 0;
  if (*quiet < 2) return G_SOURCE_CONTINUE;
  // The probe's own script, given by whoever runs the probe: code, not data.
  std::string body = "const result = await (async () => {\n" + s->opts.after_ready->body +
                     "\n})();\nreturn JSON.stringify(result === undefined ? null : result);";
  webkit_web_view_call_async_javascript_function(s->main_view, body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_page_script, nullptr);
  return G_SOURCE_REMOVE;
}

void start_after_ready() {
  Shell* s = g_shell;
  if (!s || !s->opts.after_ready || s->after_ready_started) return;
  s->after_ready_started = true;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 100, after_ready_tick, new int(0),
                     [](gpointer d) { delete static_cast<int*>(d); });
}

// ---- the test probe's snapshots ----

struct Shot {
  WebKitScriptMessageReply* port;
  JSCContext* js;
  std::string path;
};

void reply_shot(Shot* shot, const std::string& error) {
  JSCValue* v = jsc_value_new_string(shot->js, error.c_str());
  webkit_script_message_reply_return_value(shot->port, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(shot->port);
  g_object_unref(shot->js);
  delete shot;
}

void on_shot_taken(GObject* view, GAsyncResult* result, gpointer data) {
  auto* shot = static_cast<Shot*>(data);
  GError* err = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &err);
  std::string error;
  if (!surface) {
    error = err ? err->message : "no snapshot";
  } else {
    if (cairo_surface_write_to_png(surface, shot->path.c_str()) != CAIRO_STATUS_SUCCESS)
      error = "cannot write " + shot->path;
    cairo_surface_destroy(surface);
  }
  if (err) g_error_free(err);
  reply_shot(shot, error);
}

gboolean on_shot_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* port, gpointer) {
  Shell* s = g_shell;
  auto* shot = new Shot{webkit_script_message_reply_ref(port),
                        static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))), {}};
  char* name = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string file = core::util::safe_file_name(name ? name : "");
  g_free(name);
  if (!s || !s->main_view || file.empty()) {
    reply_shot(shot, "no view or no name");
    return TRUE;
  }
  shot->path = (std::filesystem::path(s->opts.shot_dir) / (file + ".png")).string();
  webkit_web_view_get_snapshot(s->main_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_shot_taken, shot);
  return TRUE;
}

// ---- the app scheme ----

void finish_not_found(WebKitURISchemeRequest* req) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(req, err);
  g_error_free(err);
}

void respond(WebKitURISchemeRequest* req, std::string body, std::string_view type,
             const std::optional<std::string>& csp) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, 200, nullptr);
  std::string ctype(type);
  webkit_uri_scheme_response_set_content_type(resp, ctype.c_str());
  // Once headers are set they replace the content type: repeat it there.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", ctype.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_scheme(WebKitURISchemeRequest* req, gpointer) {
  Shell* s = g_shell;
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  if (!s || !uri || !is_app_uri(uri)) {
    finish_not_found(req);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (method && std::strcmp(method, "POST") == 0) {
    on_bridge_request(req, path ? path : "");
    return;
  }
  auto served = assets::serve(*s->ctx->assets, path ? path : "/", s->ctx->csp);
  if (!served) {
    ZLOG_WARN(kTarget, "asset {}: {}", ipc::commands::escape_controls(path ? path : ""), served.error().text());
    finish_not_found(req);
    return;
  }
  if (served->fallback)
    ZLOG_DEBUG(kTarget, "asset {} not found; serving the entry document",
               ipc::commands::escape_controls(path ? path : ""));
  respond(req, std::move(served->body), served->content_type, served->csp);
}

// ---- downloads: files a page made (a blob or data URI) go to the download folder ----

struct Download {
  std::string name;
  std::string path;   // the file reserved for it; empty until then
  std::string error;  // why it failed, in the system's words
  bool failed = false;
};

Download* download_of(WebKitDownload* d) { return static_cast<Download*>(g_object_get_data(G_OBJECT(d), "zorq-download")); }

// The desktop's download folder, else the home folder.
std::filesystem::path download_folder() {
  std::error_code ec;
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir && std::filesystem::is_directory(dir, ec)) return dir;
  return core::util::home_dir();
}

void report_download(const Download& d) {
  Shell* s = g_shell;
  if (!s || !s->handle) return;
  core::json payload = {{"name", d.name}};
  if (d.failed || d.path.empty()) {
    payload["error"] = d.error.empty() ? "The download failed" : d.error;
  } else {
    payload["path"] = d.path;
  }
  s->handle->emit("download", core::json_io::dump_compact(payload));
}

gboolean on_download_destination(WebKitDownload* wd, gchar* suggested, gpointer) {
  Download* d = download_of(wd);
  if (!d) return FALSE;
  d->name = core::util::safe_file_name(suggested ? suggested : "");
  // The name is taken by creating the file (O_EXCL), so two downloads, or
  // another program, never end up writing the same file.
  auto path = core::util::create_unique_file(download_folder(), d->name);
  if (!path) {
    d->failed = true;
    d->error = path.error().message;
    webkit_download_cancel(wd);
    return TRUE;
  }
  d->path = path->string();
  gchar* uri = g_filename_to_uri(d->path.c_str(), nullptr, nullptr);
  // Only over the empty file made for it just now.
  webkit_download_set_allow_overwrite(wd, TRUE);
  webkit_download_set_destination(wd, uri ? uri : "");
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* wd, GError* err, gpointer) {
  Download* d = download_of(wd);
  if (!d) return;
  if (!d->failed && err) d->error = err->message;
  d->failed = true;
}

void on_download_finished(WebKitDownload* wd, gpointer) {
  Download* d = download_of(wd);
  if (!d) return;
  if (d->failed && !d->path.empty()) {
    // The reserved file, if nothing was written to it, goes again.
    std::error_code ec;
    if (std::filesystem::file_size(d->path, ec) == 0 && !ec) std::filesystem::remove(d->path, ec);
  }
  if (d->failed)
    ZLOG_WARN(kTarget, "download {} failed: {}", ipc::commands::escape_controls(d->name), d->error);
  else
    ZLOG_INFO(kTarget, "download saved as {}", ipc::commands::escape_controls(d->path));
  report_download(*d);
}

void on_download_started(WebKitWebContext*, WebKitDownload* wd, gpointer) {
  Shell* s = g_shell;
  WebKitURIRequest* req = webkit_download_get_request(wd);
  const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
  const char* page = s && s->main_view ? webkit_web_view_get_uri(s->main_view) : nullptr;
  bool own = s && s->main_view && webkit_download_get_web_view(wd) == s->main_view && page && is_app_uri(page) &&
             uri && (g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"));
  if (!own) {
    ZLOG_WARN(kTarget, "refused a download of {}", ipc::commands::escape_controls(uri ? uri : ""));
    webkit_download_cancel(wd);
    return;
  }
  g_object_set_data_full(G_OBJECT(wd), "zorq-download", new Download,
                         [](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(wd, "decide-destination", G_CALLBACK(on_download_destination), nullptr);
  g_signal_connect(wd, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(wd, "finished", G_CALLBACK(on_download_finished), nullptr);
}

// ---- navigation ----

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  Shell* s = g_shell;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A file the app's page made and offers with a download link.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, "blob:") &&
      is_app_uri(uri + 5)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && s && navigable(*s, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A link to the web opens in the desktop's browser, never inside the app.
  if (uri && is_web_uri(uri) && webkit_navigation_action_is_user_gesture(action)) {
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(view)));
    gdk_app_launch_context_set_timestamp(launch, GDK_CURRENT_TIME);
    undo_env_changes(G_APP_LAUNCH_CONTEXT(launch));
    GError* err = nullptr;
    bool opened = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), &err);
    g_object_unref(launch);
    if (!opened) {
      ZLOG_WARN(kTarget, "cannot open {} in the browser: {}", ipc::commands::escape_controls(uri),
                err ? err->message : "unknown error");
      if (err) g_error_free(err);
    }
  } else {
    ZLOG_DEBUG(kTarget, "refused navigation to {}", ipc::commands::escape_controls(uri ? uri : ""));
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- permissions ----

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  Shell* s = g_shell;
  PermissionAsk ask;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.user_media = true;
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
  }
  ask.from_main_view = s && view == s->main_view;
  const char* uri = webkit_web_view_get_uri(view);
  ask.page_uri = uri ? uri : "";
  if (permission_allowed(ask)) {
    webkit_permission_request_allow(request);
  } else {
    ZLOG_DEBUG(kTarget, "refused a permission request ({}) from {}", G_OBJECT_TYPE_NAME(request),
               ipc::commands::escape_controls(uri ? uri : ""));
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// ---- windows ----

WebKitWebView* make_view(Shell& s, bool bridge) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string allow = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  if (!bridge) {
    WebKitUserScript* script = webkit_user_script_new(kSplashFrameScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  } else if (!s.bridge_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(s.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    // The test probe's snapshots: only with a shot folder (never in the program).
    if (!s.opts.shot_dir.empty()) {
      webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "zorqShot", nullptr);
      g_signal_connect(ucm, "script-message-with-reply-received::zorqShot", G_CALLBACK(on_shot_message), nullptr);
    }
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* st = webkit_web_view_get_settings(view);
#ifdef ZORQ_DEVELOPER_EXTRAS
  webkit_settings_set_enable_developer_extras(st, TRUE);
#else
  webkit_settings_set_enable_developer_extras(st, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(st, FALSE);
  apply_view_memory_policy(st);
  webkit_settings_set_allow_file_access_from_file_urls(st, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(st, FALSE);
  // The camera preview needs the media stream; the permission handler
  // decides what may use it. Without a bridge (the splash) nothing may.
  webkit_settings_set_enable_media_stream(st, bridge);
  webkit_settings_set_enable_mock_capture_devices(st, bridge && s.opts.mock_capture_devices);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  return view;
}

// The window manager's functions for a window: what its frame offers
// (move, resize, minimise, maximise, close).
GdkWMFunction wm_functions(const WindowConfig& cfg) {
  int f = GDK_FUNC_MOVE;
  if (cfg.resizable) f |= GDK_FUNC_RESIZE;
  if (cfg.minimizable) f |= GDK_FUNC_MINIMIZE;
  if (cfg.maximizable) f |= GDK_FUNC_MAXIMIZE;
  if (cfg.closable) f |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(f);
}

void on_realize(GtkWidget* w, gpointer data) {
  const auto* cfg = static_cast<const WindowConfig*>(data);
  GdkWMFunction f = wm_functions(*cfg);
  constexpr int kEvery = GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_MINIMIZE | GDK_FUNC_MAXIMIZE | GDK_FUNC_CLOSE;
  // A window with every function keeps the window manager's defaults.
  if (f == kEvery) return;
  if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_set_functions(gw, f);
}

// The toplevel alone, without its web view: cheap, so the splash can be on
// screen before WebKit starts.
GtkWidget* make_window(Shell& s, const WindowConfig& cfg) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w);
  gtk_window_set_title(win, cfg.title.c_str());
  gtk_window_set_icon_name(win, s.ctx->identity.identifier.c_str());
  gtk_window_set_default_size(win, cfg.width, cfg.height);
  // A window that cannot be resized keeps exactly its given size.
  if (!cfg.resizable) gtk_widget_set_size_request(w, cfg.width, cfg.height);
  if (cfg.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(win, cfg.resizable);
  gtk_window_set_decorated(win, cfg.decorations);
  gtk_window_set_deletable(win, cfg.closable);
  gtk_window_set_skip_taskbar_hint(win, cfg.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, cfg.skip_taskbar);
  gtk_window_set_focus_on_map(win, cfg.focus);
  if (!cfg.decorations && !cfg.resizable) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    GdkGeometry g{};
    g.min_width = cfg.min_width;
    g.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  g_signal_connect(w, "realize", G_CALLBACK(on_realize), const_cast<WindowConfig*>(&cfg));
  return w;
}

void add_view(GtkWidget* w, WebKitWebView* view) {
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
}

// A close request, from the window's close button or a stop signal: the
// hook decides whether the loop ends now or the windows hide while running
// work finishes.
void close_request() {
  Shell* s = g_shell;
  if (!s) return;
  s->stopping = true;
  bool close = !s->hooks.on_main_close || s->hooks.on_main_close([] { post_main([] { gtk_main_quit(); }); });
  if (close) {
    gtk_main_quit();
    return;
  }
  if (s->main_win) gtk_widget_hide(s->main_win);
  close_splash();
}

gboolean on_main_delete(GtkWidget*, GdkEvent*, gpointer) {
  close_request();
  // The loop ends or the window hid: either way it is not destroyed here.
  return TRUE;
}

void on_main_destroy(GtkWidget*, gpointer) {
  if (Shell* s = g_shell) {
    s->main_win = nullptr;
    s->main_view = nullptr;
    s->handle->main_active = false;
  }
  gtk_main_quit();
}

void on_main_active(GObject* obj, GParamSpec*, gpointer) {
  if (Shell* s = g_shell) s->handle->main_active = gtk_window_is_active(GTK_WINDOW(obj));
}

void on_splash_destroy(GtkWidget*, gpointer) {
  if (Shell* s = g_shell) {
    s->splash_win = nullptr;
    s->splash_view = nullptr;
  }
}

gboolean on_stop_signal(gpointer data) {
  int sig = GPOINTER_TO_INT(data);
  ZLOG_INFO(kTarget, "signal {} received; closing", sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP");
  close_request();
  return G_SOURCE_CONTINUE;
}

// Everything WebKit: the web context, the app scheme and both web views.
// Runs once the splash is on screen.
void start_web(Shell& s) {
  if (s.web_started || s.stopping) return;
  s.web_started = true;

  // One web context whose storage lives in our data folder.
  std::string base = (core::util::data_subdir("webview") / "data").string();
  std::string cache = (core::util::data_subdir("webview") / "cache").string();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  s.web = new_web_context(data);
  g_object_unref(data);
  apply_context_memory_policy(s.web);
  // Gives back what pages leave behind (window/heap_trim.hpp). Not part of
  // the shared policy: the bare window the benchmark measures beside this
  // one runs no script, and the extension would wake the script engine there.
  webkit_web_context_set_web_extensions_directory(s.web, web_extensions_dir().c_str());
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(s.web, scheme.c_str(), on_app_scheme, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(s.web);
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
  g_signal_connect(s.web, "download-started", G_CALLBACK(on_download_started), nullptr);
  for (const auto& [name, handler] : s.opts.extra_schemes) {
    auto* h = new std::function<std::string(const std::string&)>(handler);
    webkit_web_context_register_uri_scheme(
        s.web, name.c_str(),
        [](WebKitURISchemeRequest* req, gpointer d) {
          const char* path = webkit_uri_scheme_request_get_path(req);
          respond(req, (*static_cast<std::function<std::string(const std::string&)>*>(d))(path ? path : "/"),
                  "text/html", std::nullopt);
        },
        h, [](gpointer d) { delete static_cast<std::function<std::string(const std::string&)>*>(d); });
  }

  if (const assets::AssetEntry* e = s.ctx->assets->find("/bridge.js")) {
    if (auto text = assets::decode(*e)) s.bridge_script = std::move(*text);
  }
  if (s.bridge_script.empty()) ZLOG_ERROR(kTarget, "the page bridge script is missing; the pages cannot call commands");

  // The splash's view first, so its page paints as early as possible.
  for (const char* label : {"splash", "main"}) {
    const WindowConfig* cfg = s.ctx->window(label);
    bool is_main = std::string_view(label) == "main";
    GtkWidget* w = is_main ? s.main_win : s.splash_win;
    if (!cfg || !w) continue;
    WebKitWebView* view = make_view(s, is_main);
    if (!is_main) {
      // The splash's own colour until its page paints, instead of a white flash.
      GdkRGBA navy{0x1B / 255.0, 0x36 / 255.0, 0x5D / 255.0, 1.0};
      webkit_web_view_set_background_color(view, &navy);
      s.splash_view = view;
    } else {
      s.main_view = view;
    }
    if (is_main && !gtk_widget_get_visible(w)) {
      // Off screen at the window's own size, so the page lays out as it will show.
      GtkWidget* stage = gtk_offscreen_window_new();
      g_signal_connect(stage, "realize", G_CALLBACK(on_stage_realize), nullptr);
      gtk_widget_set_size_request(stage, cfg->width, cfg->height);
      add_view(stage, view);
      gtk_widget_show(stage);
      s.main_stage = stage;
    } else {
      add_view(w, view);
    }
    webkit_web_view_load_uri(view, app_uri(cfg->page).c_str());
  }

  if (s.hooks.setup) s.hooks.setup(s.handle);
}

gboolean start_web_idle(gpointer) {
  if (Shell* s = g_shell) start_web(*s);
  return G_SOURCE_REMOVE;
}


}  // namespace

void install_stop_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_stop_signal, GINT_TO_POINTER(sig));
}

bool open_display() {
  apply_process_memory_policy();
  int argc = 0;
  char** argv = nullptr;
  // The window class and Wayland app id come from this name: the desktop
  // entry's StartupWMClass names it, whatever the program was started as.
  g_set_prgname("zerlap-orvan");
  return gtk_init_check(&argc, &argv);
}

int run_shell(const AppContext& ctx, const Hooks& hooks, const Options& opts, std::string* error) {
  // Replies of pages left behind are freed in the middle of the heap.
  keep_releasing_free_heap();

  static Shell shell;  // outlives the loop: late worker replies may still look for it
  shell.ctx = &ctx;
  shell.hooks = hooks;
  shell.opts = opts;
  shell.handle = std::make_shared<Handle>();
  g_shell = &shell;

  // The windows first, without web views; the splash shows at once.
  for (const auto& cfg : ctx.windows) {
    GtkWidget* w = make_window(shell, cfg);
    if (cfg.label == "main") {
      shell.main_win = w;
      g_signal_connect(w, "delete-event", G_CALLBACK(on_main_delete), nullptr);
      g_signal_connect(w, "destroy", G_CALLBACK(on_main_destroy), nullptr);
      g_signal_connect(w, "notify::is-active", G_CALLBACK(on_main_active), nullptr);
    } else if (cfg.label == "splash") {
      shell.splash_win = w;
      g_signal_connect(w, "destroy", G_CALLBACK(on_splash_destroy), nullptr);
      // The splash's colour before anything else paints.
      GtkCssProvider* css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(css, "window { background-color: #1B365D; }", -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }
    // The splash shows at once, in its colour.
    if (cfg.visible) gtk_widget_show(w);
  }
  // The web views start next.
  g_idle_add(start_web_idle, nullptr);

  GError* err = nullptr;
  shell.pool = g_thread_pool_new(pool_worker, nullptr, 64, FALSE, &err);
  if (!shell.pool) {
    if (error) *error = err ? err->message : "cannot start the worker pool";
    if (err) g_error_free(err);
    return -1;
  }
  notify_init(ctx.identity.product_name.c_str());
  shell.handle->notify_pool = g_thread_pool_new(notify_worker, nullptr, 1, FALSE, nullptr);

  gtk_main();

  shell.handle->alive = false;
  return 0;
}

}  // namespace window
