// Start-up of the window application: logging, crash marker, the context,
// then the shell with its set-up hook.
#include <glib.h>

#include <cstdlib>

#include "app/window.hpp"
#include "core/log.hpp"
#include "lib.hpp"
#include "ui_bridge.hpp"

namespace zorq {
namespace {
constexpr std::string_view kTarget = "zorq";

void setup(const AppHandlePtr& app, uint64_t fallback_ms) {
  set_desktop_notifier(app);
  set_event_emitter(app);
  uint64_t elapsed = ms_since_start();
  set_startup_ms(elapsed);
  ZLOG_INFO(kTarget, "startup complete in {} ms", ms_since_start());
  // The main window shows at the latest this long after set-up, whether or
  // not the front end ever reports ready.
  auto* handle = new AppHandlePtr(app);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(fallback_ms),
      [](gpointer d) -> gboolean {
        if (show_main(**static_cast<AppHandlePtr*>(d)))
          ZLOG_INFO(kTarget, "front end not ready in time; showing the main window");
        return G_SOURCE_REMOVE;
      },
      handle, [](gpointer d) { delete static_cast<AppHandlePtr*>(d); });
}

bool on_main_close(std::function<void()> quit) {
  return true;
}
}  // namespace

void run_window(const std::function<app::AppContext()>& build, const app::window::Options& opts) {
  core::log::LogGuard guard = core::log::init_logging("app");
  start_instant();
  ZLOG_INFO(kTarget, "Zerlap Orvan {} starting", ZORQ_VERSION);
  app::AppContext ctx = app::build_context_on_own_thread(build);
  app::window::Hooks hooks;
  hooks.setup = [fallback = opts.fallback_ms](const AppHandlePtr& app) { setup(app, fallback); };
  hooks.on_main_close = on_main_close;
  std::string error;
  if (app::window::run_shell(ctx, hooks, opts, &error) != 0) {
    ZLOG_ERROR(kTarget, "error while running Zerlap Orvan: {}", error);
    guard = core::log::LogGuard();
    std::fprintf(stderr, "error while running Zerlap Orvan: %s\n", error.c_str());
    std::abort();
  }
}

void run() {
  run_window([] { return app::build_context(app::assets::embedded()); }, {});
}

}  // namespace zorq
