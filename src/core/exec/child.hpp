#pragma once
// One started child with its two output pipes, and the one loop that reads
// them: what the runners here and the action runners build on.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace core::exec {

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
  // SIGTERM to the child (its group, with `own_group`), then kill_and_reap
  // once `grace` has passed with the child still there; what it prints
  // meanwhile is dropped.
  void terminate_and_reap(Clock::duration grace);
  // SIGKILL to the child's own group, leader reaped or not: for what the
  // leader left running. Only for a group started with `own_group`.
  void kill_group();

  // Waits for output, the child's exit or the time-out, whichever comes
  // first. Bits of the result: 1 = stdout readable, 2 = stderr readable,
  // 4 = worth checking the child's status now, 8 = stdin takes more input
  // (or was closed by the child), 16 = `wake_fd` readable.
  unsigned wait_events(int timeout_ms, int wake_fd = -1);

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

// The one loop that reads a started child's two output pipes until both end
// and the child has exited. What a runner does with the bytes, its input,
// its cancellation and its time limit come in as hooks; how the loop ended
// comes back, and the runner decides what that means (the child is killed
// only where the runner does so).
struct Drain {
  // The child is stopped once this has passed while it still runs.
  std::optional<Clock::time_point> deadline;
  // While the child runs, `poll` is asked at least this often (-1: only when
  // something happens); it returns true to stop the loop (Ended::Stopped).
  int poll_ms = -1;
  std::function<bool()> poll;
  // While the child runs, this descriptor turning readable has `poll` asked
  // at once (-1: none).
  int wake_fd = -1;
  // The input pipe takes more (or the child closed it).
  std::function<void()> on_input;
  // Bytes of standard output, then once with `at_end` and no bytes; false
  // stops the loop (Ended::Refused) at once, before standard error is read.
  std::function<bool(std::string_view bytes, bool at_end)> on_out;
  // The same for standard error; it cannot stop the loop.
  std::function<void(std::string_view bytes, bool at_end)> on_err;
};

enum class Ended {
  Drained,   // both pipes at their end, the child reaped
  Lingered,  // reaped, but something it started kept a pipe open past drain_grace()
  TimedOut,  // the deadline passed while the child ran
  Stopped,   // `poll` said stop
  Refused,   // `on_out` said stop
};

// On exit the child's input is closed. An error only when its status cannot
// be read.
AppResult<Ended> drain(Child& child, const Drain& hooks);

// After the child has ended, its pipes are read to the end; a grandchild
// that keeps them open gets this long (2 s; tests shorten it).
Clock::duration drain_grace();
void set_drain_grace(Clock::duration grace);

namespace detail {

// SIGKILL to every process group started with `own_group` whose leader is
// not yet reaped, once the starts under way have listed theirs. `ending`:
// the process is about to end, and no tool starts after this. Async-signal-safe.
void kill_listed_groups(bool ending = false);

// Lets tests exercise the status-polling path used where pidfds are missing.
void set_pidfd_enabled(bool enabled);
// Children started from now on get PR_SET_PDEATHSIG (SIGKILL).
void set_die_with_parent(bool enabled);

// Milliseconds until `deadline`, rounded up, at least 0.
int ms_until(Clock::time_point deadline);

// A background read's run, ended or refused once shutdown has begun.
AppError cancelled_at_shutdown(std::string_view program);
// Hooks that end the drain of a background read at shutdown: `poll` is
// asked when the stop descriptor wakes the wait.
void stop_at_shutdown(Drain& hooks);

}  // namespace detail
}  // namespace core::exec
