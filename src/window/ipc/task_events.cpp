/*
 * Limits how often a running task's updates go out, keeping only the newest held-back payload for
 * each. Offers send or store a payload, and a timer run by the caller collects the stored ones
 * through `send_due`. One mutex covers both the decision and the sending.
 */
#include "window/ipc/task_events.hpp"

namespace window::ipc {

bool TaskEventCoalescer::offer_and_send(const std::string& id, const std::string& status, std::string payload,
                                        uint64_t now_ms, const Sink& send) {
  // The mutex is not recursive, so `send` must not call back into this object.
  std::lock_guard lock(mu_);
  Offer o = offer_locked(id, status, std::move(payload), now_ms);
  if (o.send) send(*o.send);
  return o.arm_timer;
}

bool TaskEventCoalescer::send_due(uint64_t now_ms, const Sink& send) {
  std::lock_guard lock(mu_);
  bool keep = false;
  for (const auto& payload : take_due_locked(now_ms, &keep)) send(payload);
  return keep;
}

TaskEventCoalescer::Offer TaskEventCoalescer::offer_locked(const std::string& id, const std::string& status,
                                                           std::string payload, uint64_t now_ms) {
  Offer out;
  auto it = tasks_.find(id);
  bool fresh = it == tasks_.end();
  // With an interval of 250 and a last send at 1000, an unchanged status is held at 1100 and sent
  // at 1250.
  if (fresh || it->second.status != status || now_ms >= it->second.sent_at + interval_) {
    out.send = std::move(payload);
    if (status != "running") {
      // Ended: nothing more is expected of this task; anything held back is older.
      if (!fresh) tasks_.erase(it);
      return out;
    }
    State& s = tasks_[id];
    s.status = status;
    s.sent_at = now_ms;
    // Drops an older held-back payload, which the timer would otherwise send after this newer one.
    s.pending.reset();
    return out;
  }
  it->second.pending = std::move(payload);
  if (!timer_) {
    timer_ = true;
    out.arm_timer = true;
  }
  return out;
}

std::vector<std::string> TaskEventCoalescer::take_due_locked(uint64_t now_ms, bool* keep_timer) {
  std::vector<std::string> out;
  bool waiting = false;
  for (auto& [id, s] : tasks_) {
    if (!s.pending) continue;
    if (now_ms >= s.sent_at + interval_) {
      out.push_back(std::move(*s.pending));
      s.pending.reset();
      s.sent_at = now_ms;
    } else {
      waiting = true;
    }
  }
  // Once cleared, the next held-back payload asks for a new timer.
  timer_ = waiting;
  if (keep_timer) *keep_timer = waiting;
  return out;
}

}  // namespace window::ipc
