#include "core/exec/child.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/util/descriptors.hpp"

extern char** environ;

namespace core::exec {
namespace {

std::atomic<bool> g_pidfd_enabled{true};
std::atomic<bool> g_die_with_parent{false};

// Leaders of the process groups started here and not yet reaped, for a
// signal handler to kill when the process is ended from outside. Lock-free:
// a slot holds a pid or 0. A run beyond the slots is simply not listed.
constexpr size_t kGroupSlots = 256;
std::atomic<pid_t> g_groups[kGroupSlots];

void list_group(pid_t pid) {
  for (auto& slot : g_groups) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

// Starts between the spawn and the listing of their group, which a signal
// handler killing the listed groups would miss; and whether the process is
// ending, after which no tool starts.
std::atomic<int> g_starting{0};
std::atomic<bool> g_ending{false};

void unlist_group(pid_t pid) {
  for (auto& slot : g_groups) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}
std::atomic<Clock::rep> g_drain_grace{
    std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(2)).count()};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A process started with 0, 1 or 2 closed would hand those numbers to the
// pipes, and the child's own redirections would then clobber them.
int above_stdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

int open_pipe(int p[2]) {
  if (::pipe2(p, O_CLOEXEC) != 0) return errno;
  p[0] = above_stdio(p[0]);
  p[1] = above_stdio(p[1]);
  if (p[0] < 0 || p[1] < 0) {
    int e = errno;
    if (p[0] >= 0) ::close(p[0]);
    if (p[1] >= 0) ::close(p[1]);
    return e;
  }
  return 0;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (!g_pidfd_enabled.load(std::memory_order_relaxed)) return -1;
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool name_matches(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

int spawn_plain(const std::string& path, char* const* argv, char* const* envp, int in_fd, int out_fd, int err_fd,
                const std::string* workdir, bool own_group, pid_t& pid_out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  if (workdir) posix_spawn_file_actions_addchdir_np(&fa, workdir->c_str());

  // The child starts with no blocked signals and SIGPIPE at its default, even
  // when the calling thread blocks signals or the process ignores SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, def;
  sigemptyset(&none);
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &def);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  const int rc = ::posix_spawn(&pid_out, path.c_str(), &fa, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Only async-signal-safe calls between fork and exec: the parent may have
// other threads holding locks. An exec failure comes back over a close-on-exec
// pipe, so the caller sees the errno as it would from posix_spawn.
int fork_confined(const std::string& path, char* const* argv, char* const* envp, int in_fd, int out_fd,
                  int err_fd, const std::string* workdir, bool own_group, bool no_new_privs, bool die_with_parent,
                  pid_t& pid_out) {
  const pid_t parent = ::getpid();
  int null_fd = -1;
  if (in_fd < 0) {
    null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return errno;
    null_fd = above_stdio(null_fd);
    if (null_fd < 0) return errno;
  }
  int report[2];
  if (int e = open_pipe(report)) {
    if (null_fd >= 0) ::close(null_fd);
    return e;
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) {
    int e = 0;
    if (::dup2(in_fd >= 0 ? in_fd : null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) e = errno;
    if (!e && workdir && ::chdir(workdir->c_str()) != 0) e = errno;
    if (!e && own_group && ::setpgid(0, 0) != 0) e = errno;
    if (!e && no_new_privs && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) e = errno;
    // The parent may have ended before the signal was asked for: then it
    // never comes, and the child is already another's.
    if (!e && die_with_parent && ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) e = errno;
    if (!e && die_with_parent && ::getppid() != parent) ::_exit(127);
    if (!e) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(path.c_str(), argv, envp);
      e = errno;
    }
    ssize_t w = ::write(report[1], &e, sizeof e);
    (void)w;
    ::_exit(127);
  }
  int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(report[0]);
    return fork_errno;
  }
  int child_errno = 0;
  ssize_t r;
  do {
    r = ::read(report[0], &child_errno, sizeof child_errno);
  } while (r < 0 && errno == EINTR);
  ::close(report[0]);
  if (r == static_cast<ssize_t>(sizeof child_errno) && child_errno != 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return child_errno;
  }
  pid_out = pid;
  return 0;
}

}  // namespace

void detail::set_pidfd_enabled(bool enabled) { g_pidfd_enabled.store(enabled); }
void detail::set_die_with_parent(bool enabled) { g_die_with_parent.store(enabled); }

void detail::kill_listed_groups(bool ending) {
  if (ending) g_ending.store(true);
  // A start under way lists its group in microseconds; a thread stopped in
  // the middle of one must not hold the handler for long.
  for (int waited = 0; g_starting.load() > 0 && waited < 200; ++waited) {
    const timespec ms{0, 1'000'000};
    ::nanosleep(&ms, nullptr);
  }
  for (auto& slot : g_groups) {
    pid_t pid = slot.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
}

Clock::duration drain_grace() { return Clock::duration(g_drain_grace.load()); }
void set_drain_grace(Clock::duration grace) { g_drain_grace.store(grace.count()); }

Child::~Child() {
  if (pid_ > 0 && !reaped_) kill_and_reap();
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  close_fd(pidfd_);
}

int Child::start(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env, bool pipe_stdin,
                 const std::string* workdir, bool own_group, const Confine* confine) {
  // A NUL would silently cut an argument short: the program would get a
  // different argument from the one asked for.
  auto has_nul = [](const std::string& t) { return t.find('\0') != std::string::npos; };
  if ((workdir && has_nul(*workdir)) || has_nul(path) || std::any_of(args.begin(), args.end(), has_nul) ||
      std::any_of(env.begin(), env.end(),
                  [&](const auto& kv) { return has_nul(kv.first) || has_nul(kv.second); }))
    return EINVAL;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> overrides;
  overrides.reserve(env.size());
  for (auto& [k, v] : env) overrides.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (char** e = confine ? nullptr : environ; e && *e; ++e) {
    bool replaced = std::any_of(env.begin(), env.end(),
                                [&](const auto& kv) { return name_matches(*e, kv.first); });
    if (!replaced) envp.push_back(*e);
  }
  for (auto& o : overrides) envp.push_back(o.data());
  envp.push_back(nullptr);

  int in_p[2] = {-1, -1}, out_p[2], err_p[2];
  if (pipe_stdin) {
    if (int e = open_pipe(in_p)) return e;
  }
  auto close_in_pipe = [&] {
    if (in_p[0] >= 0) ::close(in_p[0]);
    if (in_p[1] >= 0) ::close(in_p[1]);
  };
  if (int e = open_pipe(out_p)) {
    close_in_pipe();
    return e;
  }
  if (int e = open_pipe(err_p)) {
    close_in_pipe();
    ::close(out_p[0]);
    ::close(out_p[1]);
    return e;
  }

  pid_t pid = -1;
  const int child_in = pipe_stdin ? in_p[0] : -1;
  // Counted before the ending is looked at: a handler that sets it after
  // this look waits for the group to be listed, and kills it.
  if (own_group) g_starting.fetch_add(1);
  struct StartDone {
    bool counted;
    ~StartDone() {
      if (counted) g_starting.fetch_sub(1);
    }
  } start_done{own_group};
  if (own_group && g_ending.load()) {
    close_in_pipe();
    for (int fd : {out_p[0], out_p[1], err_p[0], err_p[1]}) ::close(fd);
    return ECANCELED;
  }
  const bool no_new_privs = confine && confine->no_new_privs;
  const bool die_with_parent = g_die_with_parent.load(std::memory_order_relaxed);
  const int rc = no_new_privs || die_with_parent
                     ? fork_confined(path, argv.data(), envp.data(), child_in, out_p[1], err_p[1], workdir, own_group,
                                     no_new_privs, die_with_parent, pid)
                     : spawn_plain(path, argv.data(), envp.data(), child_in, out_p[1], err_p[1], workdir, own_group, pid);
  ::close(out_p[1]);
  ::close(err_p[1]);
  if (in_p[0] >= 0) ::close(in_p[0]);
  if (rc != 0) {
    if (in_p[1] >= 0) ::close(in_p[1]);
    ::close(out_p[0]);
    ::close(err_p[0]);
    return rc;
  }
  if (in_p[1] >= 0) {
    // Written between reads of the outputs: a child that is slow to read its
    // input must not stall the collection of what it prints.
    ::fcntl(in_p[1], F_SETFL, ::fcntl(in_p[1], F_GETFL) | O_NONBLOCK);
    in_ = in_p[1];
  }
  pid_ = pid;
  group_ = own_group;
  if (own_group) list_group(pid);
  out_ = out_p[0];
  err_ = err_p[0];
  pidfd_ = open_pidfd(pid);
  return 0;
}

AppResult<bool> Child::try_wait() {
  if (reaped_) return true;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      if (group_) unlist_group(pid_);
      reaped_ = true;
      code_ = exit_code_of(status);
      signalled_ = WIFSIGNALED(status);
      close_fd(pidfd_);
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // Someone else reaped it: the pid may already belong to another process,
    // so it must never be signalled from here on.
    int e = errno;
    if (group_) unlist_group(pid_);
    reaped_ = true;
    close_fd(pidfd_);
    return AppError::from_errno(e);
  }
}

void Child::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  // The unreaped leader keeps the group id from being reused.
  if (group_) {
    ::kill(-pid_, SIGKILL);
    unlist_group(pid_);
  }
#ifdef SYS_pidfd_send_signal
  if (pidfd_ < 0 || ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) != 0)
    ::kill(pid_, SIGKILL);
#else
  ::kill(pid_, SIGKILL);
#endif
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  code_ = exit_code_of(status);
  signalled_ = WIFSIGNALED(status);
  close_fd(pidfd_);
}

void Child::terminate_and_reap(Clock::duration grace) {
  if (pid_ <= 0 || reaped_) return;
  close_in();
  ::kill(group_ ? -pid_ : pid_, SIGTERM);
  const auto end = Clock::now() + grace;
  std::string dropped;
  auto drop_some = [&](int& fd) {
    dropped.clear();
    if (util::read_some(fd, dropped) <= 0) close_fd(fd);
  };
  for (;;) {
    auto st = try_wait();
    // Reaped elsewhere: its id may be another process's by now.
    if (!st) return;
    if (*st) {
      // Whatever the leader left behind in its group goes with it; the
      // group id stays taken while any of them lives.
      kill_group();
      return;
    }
    const int left = detail::ms_until(end);
    if (left <= 0) break;
    // What it says on its way out is read and dropped: with its output
    // closed it would die of SIGPIPE before its own clean-up (a shell
    // reporting a job the signal ended does just that).
    const unsigned ev = wait_events(left);
    if (ev & 1) drop_some(out_);
    if (ev & 2) drop_some(err_);
  }
  kill_and_reap();
}

void Child::kill_group() {
  if (group_ && pid_ > 0) ::kill(-pid_, SIGKILL);
}

unsigned Child::wait_events(int timeout_ms, int wake_fd) {
  pollfd fds[5];
  int n = 0, in_i = -1, out_i = -1, err_i = -1, pid_i = -1, wake_i = -1;
  if (wake_fd >= 0) {
    wake_i = n;
    fds[n++] = {wake_fd, POLLIN, 0};
  }
  if (in_ >= 0) {
    in_i = n;
    fds[n++] = {in_, POLLOUT, 0};
  }
  if (out_ >= 0) {
    out_i = n;
    fds[n++] = {out_, POLLIN, 0};
  }
  if (err_ >= 0) {
    err_i = n;
    fds[n++] = {err_, POLLIN, 0};
  }
  bool polled_status = false;
  if (!reaped_) {
    if (pidfd_ >= 0) {
      pid_i = n;
      fds[n++] = {pidfd_, POLLIN, 0};
    } else {
      polled_status = true;
      timeout_ms = timeout_ms < 0 ? poll_ms_ : std::min(timeout_ms, poll_ms_);
      poll_ms_ = std::min(poll_ms_ * 2, 15);
    }
  }
  if (n == 0) {
    if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
    return polled_status ? 4u : 0u;
  }
  int r = ::poll(fds, n, timeout_ms);
  unsigned ev = polled_status ? 4u : 0u;
  if (r <= 0) return ev;
  auto ready = [&](int i) { return i >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)); };
  if (ready(out_i)) ev |= 1;
  if (ready(err_i)) ev |= 2;
  if (ready(pid_i)) ev |= 4;
  if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLHUP | POLLERR))) ev |= 8;
  if (ready(wake_i)) ev |= 16;
  return ev;
}

void Child::close_in() { close_fd(in_); }
void Child::close_out() { close_fd(out_); }
void Child::close_err() { close_fd(err_); }

int detail::ms_until(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

}  // namespace core::exec
