#include "core/process.hpp"

#include <atomic>

namespace core::process {
namespace {
std::atomic<bool> g_recorder{false};
std::atomic<bool> g_stop{false};
}  // namespace

bool is_recorder() { return g_recorder.load(); }
void set_recorder(bool recorder) { g_recorder.store(recorder); }

bool stop_requested() { return g_stop.load(); }
void set_stop_requested() { g_stop.store(true); }

std::chrono::steady_clock::time_point start_instant() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

}  // namespace core::process
