// Start-up of the window application: logging, crash marker, the context,
// then the shell with its set-up hook.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/background.hpp"
#include "app/recorder.hpp"
#include "app/uptime.hpp"
#include "window/environment.hpp"
#include "window/window.hpp"
#include "core/tasks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/util/time.hpp"
#include "window/ipc/task_events.hpp"
#include "window/ipc/ui_bridge.hpp"
#include "modules/notifications/delivery.hpp"
#include "modules/updates/counts.hpp"

namespace window {
namespace {
using ipc::AppHandlePtr;
using ipc::TaskEventCoalescer;
constexpr std::string_view kTarget = "zorq";

struct TaskEvents {
  AppHandlePtr app;
  TaskEventCoalescer coalescer;
};

gboolean flush_task_events(gpointer d) {
  auto* te = static_cast<TaskEvents*>(d);
  bool keep = te->coalescer.send_due(core::util::now_ms_steady(),
                                     [te](const std::string& payload) { te->app->emit("task", payload); });
  return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Every task change becomes the front-end event "task".
void install_task_events(const AppHandlePtr& app) {
  auto* te = new TaskEvents{app, TaskEventCoalescer(250)};  // lives as long as the process
  core::tasks::set_listener([te](const core::tasks::Task& t) {
    bool arm = te->coalescer.offer_and_send(
        t.id, std::string(core::tasks::status_name(t.status)),
        core::json_io::dump_compact(core::tasks::to_ordered_json(t)), core::util::now_ms_steady(),
        [te](const std::string& payload) { te->app->emit("task", payload); });
    // g_timeout_add is safe from any thread; the flush runs on the main loop.
    if (arm) g_timeout_add(static_cast<guint>(te->coalescer.interval_ms() / 2), flush_task_events, te);
  });
}

void setup(const AppHandlePtr& app, uint64_t fallback_ms) {
  install_task_events(app);
  ipc::set_desktop_notifier(app);
  ipc::set_event_emitter(app);
  app::start_background(true);
  app::set_startup_ms(ipc::ms_since_start());
  ZLOG_INFO(kTarget, "startup complete in {} ms", ipc::ms_since_start());
  // The main window shows at the latest this long after set-up, whether or
  // not the front end ever reports ready.
  auto* handle = new AppHandlePtr(app);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(fallback_ms),
      [](gpointer d) -> gboolean {
        if (ipc::show_main(**static_cast<AppHandlePtr*>(d)))
          ZLOG_INFO(kTarget, "front end not ready in time; showing the main window");
        return G_SOURCE_REMOVE;
      },
      handle, [](gpointer d) { delete static_cast<AppHandlePtr*>(d); });
}

// Closing the window, or a stop signal, must not kill running work (an
// update, a backup): the window hides and the process ends when the last
// task has finished. Running work: tasks and a scheduler job caught mid-run.
size_t running_work() {
  return core::tasks::running_count() + static_cast<size_t>(app::jobs_in_progress());
}

struct Closing {
  bool waiting = false;  // a close request came and work is still running
  bool done = false;     // the clean shutdown is written
};
Closing g_closing;  // main thread only

void finish_clean() {
  if (g_closing.done) return;
  g_closing.done = true;
  app::mark_clean_shutdown();
}

bool on_main_close(std::function<void()> quit) {
  if (g_closing.waiting) {
    // A second request (a second signal) ends the wait.
    ZLOG_INFO(kTarget, "second close request; exiting with {} task(s) still running", running_work());
    finish_clean();
    return true;
  }
  // As in the agent: no new scheduler work once the user has asked to quit.
  app::request_stop();
  size_t running = running_work();
  if (running == 0) {
    finish_clean();
    return true;
  }
  g_closing.waiting = true;
  ZLOG_INFO(kTarget, "main window closed while {} task(s) run; exiting when they finish", running);
  auto* q = new std::function<void()>(std::move(quit));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer d) -> gboolean {
        if (g_closing.done) return G_SOURCE_REMOVE;
        if (running_work() > 0) return G_SOURCE_CONTINUE;
        ZLOG_INFO(kTarget, "tasks finished; exiting");
        finish_clean();
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      q, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  return false;
}

std::string display_unreachable_text(const char* x11, const char* wayland) {
  std::string names;
  for (const char* name : {wayland, x11})
    if (name && *name) names += (names.empty() ? "'" : " or '") + std::string(name) + "'";
  return "The display " + names +
         " cannot be opened: the window needs a running desktop session; use --query or --agent without one.\n";
}
}  // namespace

int run_window(const std::function<AppContext()>& build, const window::Options& opts) {
  // A display that is named but not there is the user's setting, not a
  // crash: said before a log, a crash handler or the running marker exist.
  if (!window::open_display()) {
    const std::string text = display_unreachable_text(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    std::fputs(text.c_str(), stderr);
    return 1;
  }
  window::install_stop_signals();
  core::log::LogGuard guard = core::log::init_logging("app");
  app::start_instant();
  app::check_unclean_shutdown();
  ZLOG_INFO(kTarget, "Zerlap Orvan {} starting", ZORQ_VERSION);
  // A page that asks for the update counts is answered at once; APT is asked in the background.
  updates::process_count_cache().set_compute(updates::counts_without_waiting);
  AppContext ctx = build_context_on_own_thread(build);
  window::Hooks hooks;
  hooks.setup = [fallback = opts.fallback_ms](const AppHandlePtr& app) { setup(app, fallback); };
  hooks.on_main_close = on_main_close;
  std::string error;
  if (window::run_shell(ctx, hooks, opts, &error) != 0) {
    ZLOG_ERROR(kTarget, "error while running Zerlap Orvan: {}", error);
    guard = core::log::LogGuard();
    std::fprintf(stderr, "error while running Zerlap Orvan: %s\n", error.c_str());
    std::abort();
  }
  // The window is gone: the update count in the background ends with the
  // stop before the objects it reports to do.
  app::request_stop();
  updates::wait_for_counting();
  // Alerts still on their way get a bounded wait.
  notifications::wait_for_deliveries(notifications::kShutdownDeliveryBudget);
  return 0;
}

int run() {
  return run_window([] { return build_context(window::assets::embedded()); }, {});
}

}  // namespace window

// The program loads this module in window mode and calls this one symbol,
// with the environment settings it made for the window before loading it.
extern "C" __attribute__((visibility("default"))) int zorq_window_main(const char* const* set_before_load) {
  for (const char* const* name = set_before_load; name && *name; ++name) window::note_set_for_web(*name);
  return window::run();
}
