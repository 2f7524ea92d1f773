#pragma once
// What code below the application needs from above it, as interfaces the
// application fills in at its start: the window's event emitter and desktop
// notifier, and the action pipeline's starter. Each slot is filled once and
// never emptied; an empty slot means this process has no such thing.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::ports {

// Sends a front-end event. Called from any thread; swallows its own failures.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void operator()(std::string_view event, const json& payload) const = 0;
};

// Shows a desktop notification, or nothing when the user is looking at the
// main window already. Any thread; swallows its own failures.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void operator()(std::string_view title, std::string_view body) const = 0;
};

// Starts an action (its JSON form) without a confirmation text; the id of its task.
using ActionStarter = std::function<AppResult<std::string>(const json& action)>;

// A second fill drops what it is given and keeps the first.
void set_event_emitter(std::unique_ptr<EventEmitter> emitter);
void set_desktop_notifier(std::unique_ptr<DesktopNotifier> notifier);
void set_action_starter(ActionStarter starter);

// The installed port, or null.
const EventEmitter* event_emitter();
const DesktopNotifier* desktop_notifier();
const ActionStarter* action_starter();

}  // namespace core::ports
