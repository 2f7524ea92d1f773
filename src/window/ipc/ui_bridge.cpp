#include "window/ipc/ui_bridge.hpp"

#include <atomic>
#include <mutex>

#include "core/json.hpp"
#include "core/process.hpp"

namespace window::ipc {

void EventEmitter::operator()(std::string_view event, const core::json& payload) const {
  try {
    app_->emit(std::string(event), core::json_io::dump_compact(payload));
  } catch (...) {
    // Whatever the toolkit throws: an event is a courtesy to an open window,
    // and the background work that sends it must go on without it.
  }
}

void DesktopNotifier::operator()(std::string_view title, std::string_view body) const {
  try {
    if (app_->main_has_focus()) return;
    app_->show_notification(std::string(title), std::string(body));
  } catch (...) {
    // As for events: the alert is recorded already, the desktop bubble is extra.
  }
}

namespace {
std::atomic<bool> g_main_shown{false};
}  // namespace

void set_event_emitter(AppHandlePtr app) { core::ports::set_event_emitter(std::make_unique<EventEmitter>(std::move(app))); }
void set_desktop_notifier(AppHandlePtr app) {
  core::ports::set_desktop_notifier(std::make_unique<DesktopNotifier>(std::move(app)));
}
const core::ports::EventEmitter* event_emitter() { return core::ports::event_emitter(); }
const core::ports::DesktopNotifier* desktop_notifier() { return core::ports::desktop_notifier(); }

uint64_t ms_since_start() {
  auto d = std::chrono::steady_clock::now() - core::process::start_instant();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool show_main(AppHandle& app, std::function<void()> done) {
  if (g_main_shown.exchange(true)) {
    if (done) done();
    return false;
  }
  uint64_t elapsed = ms_since_start();
  uint64_t wait = elapsed < kSplashMinimumMs ? kSplashMinimumMs - elapsed : 0;
  app.reveal_main(wait, std::move(done));
  return true;
}

bool main_shown() { return g_main_shown.load(); }

}  // namespace window::ipc
