/*
 * Holds three process-wide ports in atomic slots, which the setters fill through one shared helper
 * and the getters read without a lock. A getter's pointer stays valid until the process ends.
 */
#include "core/ports.hpp"

#include <atomic>

namespace core::ports {
namespace {
// Filled once and never emptied: readers need no lock.
std::atomic<const EventEmitter*> g_emitter{nullptr};
std::atomic<const DesktopNotifier*> g_notifier{nullptr};
std::atomic<const ActionStarter*> g_starter{nullptr};

template <class T>
void fill_once(std::atomic<const T*>& slot, std::unique_ptr<T> fresh) {
  const T* expected = nullptr;
  // The exchange succeeds only on a null slot. Then release() gives up ownership for good;
  // otherwise `fresh` destroys the newcomer on return.
  if (slot.compare_exchange_strong(expected, fresh.get())) fresh.release();
}
}  // namespace

void set_event_emitter(std::unique_ptr<EventEmitter> emitter) { fill_once(g_emitter, std::move(emitter)); }
void set_desktop_notifier(std::unique_ptr<DesktopNotifier> notifier) { fill_once(g_notifier, std::move(notifier)); }
void set_action_starter(ActionStarter starter) {
  fill_once(g_starter, std::make_unique<ActionStarter>(std::move(starter)));
}

const EventEmitter* event_emitter() { return g_emitter.load(); }
const DesktopNotifier* desktop_notifier() { return g_notifier.load(); }
const ActionStarter* action_starter() { return g_starter.load(); }

}  // namespace core::ports
