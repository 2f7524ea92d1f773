// Launchers, login applications, running processes and local accounts.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/native.hpp"
#include "actions/native/executors.hpp"
#include "core/exec.hpp"
#include "core/util/folders.hpp"
#include "core/util/walk.hpp"
#include "modules/processes/readers.hpp"
#include "modules/services/autostart.hpp"
#include "modules/software/desktop.hpp"

namespace actions::native {
namespace {

namespace fs = std::filesystem;
using core::json;
using namespace std::chrono_literals;

// For actions that only start another program: what that program then does can't be observed here,
// so the status is neither verified nor failed.
json unverifiable(const char* detail) {
  return json{{"verification", json{{"status", "unverifiable"}, {"detail", detail}}}};
}

json checked(bool ok, std::string detail) {
  return json{{"verification", json{{"status", ok ? "verified" : "failed"}, {"detail", std::move(detail)}}}};
}

// The switch has no default, so a compiler can warn when an enumerator is added without a case;
// the return after it covers values outside the enum.
int signal_number(Signal s) {
  switch (s) {
    case Signal::Term: return SIGTERM;
    case Signal::Kill: return SIGKILL;
    case Signal::Stop: return SIGSTOP;
    case Signal::Cont: return SIGCONT;
    case Signal::Hup: return SIGHUP;
  }
  return SIGTERM;
}

// ESRCH gets a message of its own because a process ending between listing and action is ordinary.
// process_signal also passes ESRCH by hand when the pid turns out to belong to another process.
core::AppError process_error(int err) {
  if (err == ESRCH) return core::AppError::make(core::ErrorCode::InvalidInput, "Process no longer exists");
  return core::AppError::from_errno(err);
}

}  // namespace

// Forks twice and waits only for the first child, so the program outlives this call without
// becoming its child. Success means that execv itself worked, which the close-on-exec pipe
// reports; what the program does afterwards is unknown. args excludes the program name, as path
// becomes argv[0].
core::AppResult<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
  // Everything the children need is made before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, so `all` must not grow or change from here until
  // execv.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];
  // O_CLOEXEC is what makes the report work: a successful execv closes the program's write end and
  // the parent reads end of file.
  if (::pipe2(report, O_CLOEXEC) != 0) return core::AppError::from_errno(errno);
  sigset_t all_signals, old;
  sigfillset(&all_signals);
  // Signals stay blocked across the fork, so no handler of this process can run in a child that
  // still has the handlers installed. The parent gets its old mask back below.
  pthread_sigmask(SIG_SETMASK, &all_signals, &old);
  pid_t middle = ::fork();
  if (middle == 0) {
    // The middle child ends at once, so the program is adopted by init and
    // never becomes our zombie.
    ::setsid();
    pid_t program = ::fork();
    if (program == 0) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // When descriptors 0 to 2 were closed in the parent, open may return one of them; closing
        // it would take away the stream just set up.
        if (null > 2) ::close(null);
      }
      // Ignored signals and the blocked mask both survive execv, so the program would start deaf
      // to them unless both are reset. The calls for SIGKILL and SIGSTOP fail, which does no harm.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], argv.data());
      int e = errno;
      [[maybe_unused]] ssize_t w = ::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(program < 0 ? 1 : 0);
  }
  // Kept at once, because the mask and close calls that follow may overwrite errno.
  int fork_error = middle < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (middle < 0) {
    ::close(report[0]);
    return core::AppError::from_errno(fork_error);
  }
  int status = 0;
  // The middle child exits right after its own fork, so this wait is short, and it must happen or
  // that child would stay a zombie.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes at the program's exec, or carries why it failed.
  int child_error = 0;
  ssize_t n;
  // Returns 0 once no copy of the write end is open, which is why the parent closed its own first;
  // otherwise this read would never end after a successful start.
  while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A whole int is the errno of a failed execv, for example ENOENT for a path that does not exist.
  if (n == sizeof child_error) return core::AppError::from_errno(child_error);
  // Here the pipe closed empty, yet the middle child did not exit with 0: its fork failed. That
  // errno is not passed on, so EAGAIN stands for it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return core::AppError::from_errno(EAGAIN);
  return {};
}

// Prefers gtk-launch, which takes the id without its suffix, and falls back to gio, which takes
// the path of the desktop file. "org.app.desktop" thus becomes "org.app" for the first and is
// looked up with its suffix for the second.
core::AppResult<json> launch_app(const LaunchApp& a) {
  std::string_view id = a.desktop_id;
  while (id.ends_with(".desktop")) id.remove_suffix(8);
  std::optional<std::string> program;
  std::vector<std::string> args;
  if ((program = core::exec::find_program("gtk-launch"))) {
    args = {std::string(id)};
  } else {
    program = core::exec::find_program("gio");
    args = {"launch", software::find_desktop_file(core::host(), a.desktop_id).value_or("")};
  }
  // Reached without a program only when both tools are absent; the error names just the preferred
  // one.
  if (!program) return core::AppError::missing_tool("gtk-launch", "libgtk-3-bin");
  if (auto r = start_detached(*program, args); !r) return std::move(r).error();
  return unverifiable("Launch requested; the application starts independently");
}

core::AppResult<json> open_settings_panel(const OpenSettingsPanel& a) {
  auto program = core::exec::find_program("gnome-control-center");
  if (!program) return core::AppError::missing_tool("gnome-control-center", "gnome-control-center");
  if (auto r = start_detached(*program, {a.panel}); !r) return std::move(r).error();
  return unverifiable("Settings opened in a separate window");
}

core::AppResult<json> autostart_toggle(const AutostartToggle& a) {
  auto file = services::autostart_toggle(core::host(), a.file, a.enabled);
  if (!file) return std::move(file).error();
  return json{{"file", *file}};
}

core::AppResult<json> autostart_delay(const AutostartDelay& a) {
  auto file = services::autostart_delay(core::host(), a.file, a.seconds);
  if (!file) return std::move(file).error();
  // The delay is read back from the entry instead of assumed. No delay counts as 0, so a request
  // for 0 is verified when the entry carries none.
  uint32_t actual = services::autostart_delay_of(core::host(), a.file).value_or(0);
  json out = checked(actual == a.seconds, fmt::format("Startup delay is now {} s", actual));
  out["file"] = *file;
  return out;
}

core::AppResult<json> autostart_add(const AutostartAdd& a) {
  auto source = software::find_desktop_file(core::host(), a.desktop_id);
  if (!source) return core::AppError::make(core::ErrorCode::InvalidInput, "not found");
  const fs::path folder = core::util::home_dir() / ".config/autostart";
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec) return core::AppError::from_io(ec);
  const fs::path target = folder / a.desktop_id;
  // An entry already there under the same id is replaced, including a delay or other change made
  // to it.
  fs::copy_file(*source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return core::AppError::from_io(ec);
  return checked(fs::exists(target, ec), fmt::format("Created {}", target.string()));
}

core::AppResult<json> autostart_remove(const AutostartRemove& a) {
  std::error_code ec;
  // Removing a file that is already gone sets no error, so repeating the action still succeeds.
  fs::remove(a.file, ec);
  if (ec) return core::AppError::from_io(ec);
  // symlink_status looks at the link itself: a dangling link left in place still counts as
  // present, where a plain exists would follow it and say it is gone.
  return checked(!fs::exists(fs::symlink_status(a.file, ec)), "Entry removed");
}

core::AppResult<json> process_signal(const ProcessSignal& a) {
  // A value above INT32_MAX would turn negative in the cast to pid_t below.
  if (a.pid == 0 || a.pid > static_cast<uint32_t>(INT32_MAX))
    return core::AppError::make(core::ErrorCode::InvalidInput, "Process no longer exists");
  // The signal goes through a descriptor of the process itself, opened
  // before its start time is checked: were the pid reused after the check,
  // the descriptor still names the process that ended, and nothing is sent.
  core::util::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(a.pid), 0)));
  if (!fd) return process_error(errno);
  // A start_time of 0 means the caller doesn't know it and skips this check. Otherwise a different
  // value shows that the pid now belongs to another process, and the one meant is reported as
  // gone.
  if (a.start_time != 0 && processes::start_ticks(fmt::format("/proc/{}", a.pid)) != a.start_time)
    return process_error(ESRCH);
  if (::syscall(SYS_pidfd_send_signal, fd.get(), signal_number(a.signal), nullptr, 0) != 0) return process_error(errno);
  return json{{"signalled", a.pid}};
}

core::AppResult<json> process_renice(const ProcessRenice& a) {
  // setpriority reads pid 0 as the calling process, so letting 0 through would renice this program
  // itself.
  if (a.pid == 0 || a.pid > static_cast<uint32_t>(INT32_MAX))
    return core::AppError::make(core::ErrorCode::InvalidInput, "Process no longer exists");
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(a.pid), a.nice) != 0) return process_error(errno);
  return json{{"pid", a.pid}, {"nice", a.nice}};
}

core::AppResult<json> user_create(const UserCreate& a) {
  std::vector<std::string> args = {"-m", "-s", "/bin/bash", "-c", a.full_name};
  if (a.admin) args.insert(args.end(), {"-G", "sudo"});
  // The "--" ends the options, so a name that begins with a dash is read as a name; nothing but
  // the name may follow it.
  args.insert(args.end(), {"--", a.name});
  auto r = core::exec::run("useradd", args, 30s);
  if (!r) return std::move(r).error();
  if (r->code != 0) return core::exec::classify_failure("useradd", *r);
  // chpasswd needs the account to exist, so this comes second. If it fails, the account stays and
  // the error says how to finish by hand.
  if (a.password) {
    // The password travels only through the pipe: never an argument or a log line.
    auto p = core::exec::run_input("/usr/sbin/chpasswd", {}, fmt::format("{}:{}\n", a.name, *a.password), 30s);
    if (!p) return std::move(p).error();
    if (p->code != 0)
      return core::AppError::make(core::ErrorCode::CommandFailed, "User created but setting the password failed")
          .with_recovery(fmt::format("Set it with: sudo passwd {}", a.name));
  }
  return json::object();
}

core::AppResult<json> user_delete(const UserDelete& a) {
  std::vector<std::string> args;
  if (a.remove_home) args.push_back("-r");
  // Options must be complete before this point, since userdel takes what follows "--" as a login
  // name.
  args.insert(args.end(), {"--", a.name});
  auto r = core::exec::run("userdel", args, 30s);
  if (!r) return std::move(r).error();
  // 12: the home folder could not be removed; the account is gone.
  if (r->code != 0 && r->code != 12) return core::exec::classify_failure("userdel", *r);
  return json::object();
}

}  // namespace actions::native
