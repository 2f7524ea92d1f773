#pragma once
// Holds back "task" events of chatty tasks: at most one per task per
// interval, the latest state winning, while every change of status goes out
// at once. Callers pass the clock in.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace window::ipc {

class TaskEventCoalescer {
 public:
  explicit TaskEventCoalescer(uint64_t interval_ms = 250) : interval_(interval_ms) {}

  // Payloads go to `send` while the lock is held, so a held-back update can
  // never reach the window after a later one (the end of the task) that
  // another thread sent meanwhile.
  //
  // Sends the payload now or holds it back; true when one was held back and
  // no timer runs yet (arm one).
  using Sink = std::function<void(const std::string&)>;
  bool offer_and_send(const std::string& id, const std::string& status, std::string payload, uint64_t now_ms,
                      const Sink& send);
  // Sends the held-back payloads whose interval has passed; true while others
  // still wait (keep the timer).
  bool send_due(uint64_t now_ms, const Sink& send);

  uint64_t interval_ms() const { return interval_; }

 private:
  struct Offer {
    std::optional<std::string> send;  // payload to send now
    bool arm_timer = false;
  };
  Offer offer_locked(const std::string& id, const std::string& status, std::string payload, uint64_t now_ms);
  // In no particular order.
  std::vector<std::string> take_due_locked(uint64_t now_ms, bool* keep_timer);

  struct State {
    std::string status;
    uint64_t sent_at = 0;
    std::optional<std::string> pending;
  };
  uint64_t interval_;
  std::mutex mu_;
  std::unordered_map<std::string, State> tasks_;
  bool timer_ = false;
};

}  // namespace window::ipc
