/*
 * Gives the rest of the program one shared emitter and one shared notifier that pass events and
 * messages on to the app, and brings up the main window once per process. The getters return null
 * until the matching setter has run. Timing comes from the app's start instant, which show_main
 * uses to wait out what is left of kSplashMinimumMs.
 */
#include "ipc/ui_bridge.hpp"

#include <atomic>
#include <mutex>

#include "app/uptime.hpp"
#include "core/json.hpp"

namespace ipc {

void EventEmitter::operator()(std::string_view event, const core::json& payload) const {
  // Emitting is best effort: an exception from serialising or sending ends here, so callers never
  // see one.
  try {
    app_->emit(std::string(event), core::json_io::dump_compact(payload));
  } catch (...) {
  }
}

void DesktopNotifier::operator()(std::string_view title, std::string_view body) const {
  try {
    if (app_->main_has_focus()) return;
    app_->show_notification(std::string(title), std::string(body));
  } catch (...) {
  }
}

namespace {
// Filled once and never emptied: readers need no lock.
std::atomic<EventEmitter*> g_emitter{nullptr};
std::atomic<DesktopNotifier*> g_notifier{nullptr};
std::atomic<bool> g_main_shown{false};

template <class T>
void fill_once(std::atomic<T*>& slot, AppHandlePtr app) {
  auto* fresh = new T(std::move(app));
  T* expected = nullptr;
  // Whoever loses the race deletes its own object; the first stays, so pointers already handed out
  // remain valid.
  if (!slot.compare_exchange_strong(expected, fresh)) delete fresh;
}
}  // namespace

void set_event_emitter(AppHandlePtr app) { fill_once(g_emitter, std::move(app)); }
void set_desktop_notifier(AppHandlePtr app) { fill_once(g_notifier, std::move(app)); }
const EventEmitter* event_emitter() { return g_emitter.load(); }
const DesktopNotifier* desktop_notifier() { return g_notifier.load(); }

uint64_t ms_since_start() {
  auto d = std::chrono::steady_clock::now() - app::start_instant();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool show_main(AppHandle& app, std::function<void()> done) {
  // exchange returns the old value, so of several simultaneous callers exactly one gets past this.
  if (g_main_shown.exchange(true)) {
    if (done) done();
    return false;
  }
  uint64_t elapsed = ms_since_start();
  // Compared before subtracting, because the unsigned difference would wrap to a huge wait.
  uint64_t wait = elapsed < kSplashMinimumMs ? kSplashMinimumMs - elapsed : 0;
  app.reveal_main(wait, std::move(done));
  return true;
}

bool main_shown() { return g_main_shown.load(); }

}  // namespace ipc
