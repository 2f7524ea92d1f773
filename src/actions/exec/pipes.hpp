#pragma once
// Private to the runners: feeding a child's standard input without blocking.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/exec/child.hpp"

namespace actions::exec {

// SIGPIPE ignored process-wide, once: a secret or "CANCEL" written to a
// program that has ended must not kill us.
void ignore_sigpipe();

// Writes `data` to the child's input as it takes it, then closes the input.
struct InputFeed {
  explicit InputFeed(std::string_view d) : data(d) {}
  std::string_view data;
  size_t written = 0;
  bool done = false;
  void pump(core::exec::Child& child);
  void close(core::exec::Child& child) {
    child.close_in();
    done = true;
  }
};

}  // namespace actions::exec
