#pragma once
// Private to the runners: one started child with its two output pipes.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace core::exec::detail {

using Clock = std::chrono::steady_clock;

// For programs this system does not vouch for: `env` becomes the whole
// environment (nothing inherited), and with `no_new_privs` a set-uid program
// it starts cannot gain rights (fork, prctl, exec: posix_spawn cannot).
struct Confine {
  bool no_new_privs = false;
};

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Never leaves a zombie or a descriptor behind: an unreaped child is
  // killed and reaped.
  ~Child();

  // Starts `path` with `args` (argv[0] is `path`), the inherited environment
  // with `env` replacing or adding variables, stdin from /dev/null (or, with
  // `pipe_stdin`, from a pipe whose non-blocking end in_fd() we write) and
  // stdout/stderr on fresh close-on-exec pipes. Returns 0 or an errno value.
  int start(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env, bool pipe_stdin = false,
            const std::string* workdir = nullptr, bool own_group = false, const Confine* confine = nullptr);

  // With `own_group` the child leads a process group of its own, and a kill
  // reaches everything it started (a password helper, a compressor).

  // Non-blocking exit check; true once the child has been reaped.
  AppResult<bool> try_wait();
  void kill_and_reap();
  // SIGKILL to the child's own group, leader reaped or not: for what the
  // leader left running. Only for a group started with `own_group`.
  void kill_group();

  // Waits for output, the child's exit or the time-out, whichever comes
  // first. Bits of the result: 1 = stdout readable, 2 = stderr readable,
  // 4 = worth checking the child's status now, 8 = stdin takes more input
  // (or was closed by the child).
  unsigned wait_events(int timeout_ms);

  void close_in();
  // Hands the input pipe to the caller, who closes it; the child no longer
  // polls or closes it.
  int release_in() {
    int fd = in_;
    in_ = -1;
    return fd;
  }
  void close_out();
  void close_err();

  pid_t pid() const { return pid_; }
  int in_fd() const { return in_; }
  int out_fd() const { return out_; }
  int err_fd() const { return err_; }
  bool exited() const { return reaped_; }
  int code() const { return code_; }
  // Ended by a signal (code() is then 128 + the signal).
  bool signalled() const { return signalled_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  int code_ = 0;
  bool signalled_ = false;
  bool group_ = false;
  // Without a pidfd the status is polled, starting fast and backing off.
  int poll_ms_ = 1;
};

// SIGKILL to every process group started with `own_group` whose leader is
// not yet reaped. Async-signal-safe.
void kill_listed_groups();

// Lets tests exercise the status-polling path used where pidfds are missing.
void set_pidfd_enabled(bool enabled);

// After the child has ended, its pipes are read to the end; a grandchild
// that keeps them open gets this long (2 s; tests shorten it).
Clock::duration drain_grace();
void set_drain_grace(Clock::duration grace);

// Milliseconds until `deadline`, rounded up, at least 0.
int ms_until(Clock::time_point deadline);

}  // namespace core::exec::detail
