#pragma once
// How background code reaches the window: the event emitter and desktop
// notifier that fill the ports in core, installed once by the window
// application; and the once-only reveal of the main window behind the splash.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/ports.hpp"

namespace window::ipc {

// What the window framework offers; the GTK shell implements it. Every
// operation may be called from any thread and swallows its own failures.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends a front-end event; the payload is JSON text.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // Whether the window "main" exists and has the keyboard focus.
  virtual bool main_has_focus() = 0;
  virtual void show_notification(const std::string& title, const std::string& body) = 0;
  // After `delay_ms`: shows "main", un-minimises and focuses it, closes
  // "splash"; then runs `done` (on any thread).
  virtual void reveal_main(uint64_t delay_ms, std::function<void()> done) = 0;
};
using AppHandlePtr = std::shared_ptr<AppHandle>;

class EventEmitter : public core::ports::EventEmitter {
 public:
  explicit EventEmitter(AppHandlePtr app) : app_(std::move(app)) {}
  void operator()(std::string_view event, const core::json& payload) const override;

 private:
  AppHandlePtr app_;
};

class DesktopNotifier : public core::ports::DesktopNotifier {
 public:
  explicit DesktopNotifier(AppHandlePtr app) : app_(std::move(app)) {}
  // Nothing when the user is looking at the main window already.
  void operator()(std::string_view title, std::string_view body) const override;

 private:
  AppHandlePtr app_;
};

// Fill the process-wide ports; a second call drops its handle and keeps the first.
void set_event_emitter(AppHandlePtr app);
void set_desktop_notifier(AppHandlePtr app);
// The installed port, or null.
const core::ports::EventEmitter* event_emitter();
const core::ports::DesktopNotifier* desktop_notifier();

// Milliseconds since the process's start instant (core::process::start_instant).
uint64_t ms_since_start();

inline constexpr uint64_t kSplashMinimumMs = 1200;
inline constexpr uint64_t kSplashFallbackMs = 15000;

// The once-only reveal: the first call shows "main" (no earlier than
// kSplashMinimumMs after START) and closes "splash"; later calls do nothing.
// `done` runs once the reveal happened, or at once for a later call.
// Returns whether this call did the work.
bool show_main(AppHandle& app, std::function<void()> done = {});
bool main_shown();

}  // namespace window::ipc
