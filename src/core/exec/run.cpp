/*
 * Runs a program to its end and returns its output and exit code, or an error if it could not
 * start, timed out or was cancelled. The plain, capped, chunked, input and confined variants all
 * go through run_impl, which starts a Child, gives drain a set of hooks for the pipes and then
 * acts on how the drain ended. A non-zero exit code is still a normal result at that level;
 * run_checked turns it into an error through classify_failure. The JSON functions build on
 * run_checked and parse its text.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/exec_chunked.hpp"
#include "core/exec/child.hpp"
#include "core/exec/confined.hpp"
#include "core/exec_background.hpp"
#include "core/exec_groups.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace core::exec {
namespace {

// In bytes, before the ellipsis that truncate adds.
constexpr size_t kDetailMax = 4000;

// Looked for as exact, case-sensitive parts of the error output. The first one lacks its initial
// letter so that it fits both "Permission denied" and "permission denied".
constexpr std::string_view kDeniedMarks[] = {
    "ermission denied", "must be root", "Access denied", "authentication", "Not authorized",
};

// One write of what the pipe takes now. A child that closed its input must
// not end this process with SIGPIPE: the signal is blocked for the write and
// a pending one taken back before it is unblocked. -1 with errno on failure.
ssize_t write_without_sigpipe(int fd, std::string_view data) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t w;
  do {
    w = ::write(fd, data.data(), data.size());
  } while (w < 0 && errno == EINTR);
  // Kept here because the signal calls below may change errno, and the caller tells a full pipe
  // from a closed one by it.
  int e = errno;
  if (w < 0 && e == EPIPE) {
    // A zero time-out takes the pending signal without waiting; if there is none, the call fails
    // with EAGAIN and the loop ends.
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  // Puts the former mask back instead of unblocking SIGPIPE, so a thread that had it blocked
  // already keeps it blocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return w;
}

// A null input means the child gets no input pipe; a non-null but empty one means a pipe that is
// closed at once. The pointers are used only during this call, which blocks until the run is over.
AppResult<CommandOutput> run_impl(std::string_view program, const std::vector<std::string>& args,
                                  const std::string_view* input, std::chrono::nanoseconds timeout,
                                  std::optional<size_t> max_stdout = std::nullopt,
                                  const ChunkCallback* on_stdout = nullptr, bool own_locale = false,
                                  const Confinement* confinement = nullptr) {
  // A confined run takes the program as the path itself, without a search in the tool folders.
  std::optional<std::string> path;
  if (confinement)
    path = std::string(program);
  else
    path = find_program(program);
  if (!path) return AppError::missing_tool(program, pkg_for(program));
  const bool background = in_background_runs();
  // Asked before the start, so that a background run does not launch a program only to end it
  // again.
  if (background && process::stop_requested()) return detail::cancelled_at_shutdown(program);

  Child child;
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The fixed locale keeps messages in English, which the text matching in failure_meaning and
  // classify_failure depends on.
  Env env = own_locale ? Env{} : Env{{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}};
  Confine confine;
  if (confinement) {
    // Replaces the locale variables above instead of adding to them, so a confinement that wants a
    // fixed locale must list it. A max_stdout of 0 leaves the cap as it was.
    env = confinement->env;
    confine.no_new_privs = confinement->no_new_privs;
    if (confinement->max_stdout > 0) max_stdout = confinement->max_stdout;
  }
  // Its own group: the time-out, or this process being ended, takes every
  // process the tool started along with it (a script's `sleep`).
  if (int e = child.start(*path, args, env, input != nullptr, nullptr, true, confinement ? &confine : nullptr))
    return AppError::make(ErrorCode::CommandFailed,
                          fmt::format("failed to start {}: {}", program,
                                      std::generic_category().message(e)));

  // A negative time-out counts as zero.
  if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  std::string out, err;
  // A view of what is still to be written; the input itself is not copied.
  std::string_view pending = input ? *input : std::string_view();
  if (input && pending.empty()) child.close_in();

  Drain hooks;
  hooks.deadline = deadline;
  if (background) detail::stop_at_shutdown(hooks);
  // Called when the input pipe can take more. One write may accept only part: of 100 bytes with 60
  // taken, 40 stay pending for the next call. EAGAIN keeps the pipe open for another try.
  hooks.on_input = [&] {
    ssize_t w = write_without_sigpipe(child.in_fd(), pending);
    if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
    // A child that stops reading early simply gets no more input.
    if (pending.empty() || (w < 0 && errno != EAGAIN)) child.close_in();
  };
  hooks.on_out = [&](std::string_view bytes, bool) {
    out.append(bytes);
    // Clearing after each piece keeps memory at the size of one read. The end of the stream
    // arrives as an empty piece and is not passed on.
    if (on_stdout && !out.empty()) {
      (*on_stdout)(out);
      out.clear();
    }
    // False makes drain stop with Refused. Output of exactly the cap is still accepted: with a cap
    // of 10, reads of 8 and 2 bytes pass, and one further byte refuses.
    return !(max_stdout && out.size() > *max_stdout);
  };
  // The cap covers standard output alone; error output is gathered in full.
  hooks.on_err = [&](std::string_view bytes, bool) { err.append(bytes); };
  auto ended = drain(child, hooks);
  if (!ended) return std::move(ended).error();
  switch (*ended) {
    case Ended::Stopped:  // only a background read polls: shutdown
      // A background run gets SIGTERM and a grace period, unlike the time-out below, which kills
      // at once.
      child.terminate_and_reap(shutdown_grace());
      return detail::cancelled_at_shutdown(program);
    case Ended::TimedOut:
      child.kill_and_reap();
      // What was read so far is dropped. The seconds are cut to whole ones, so 1500 ms reads as
      // "1s".
      return AppError::make(ErrorCode::Timeout,
                            fmt::format("{} timed out after {}s", program,
                                        std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
    case Ended::Refused: {
      child.kill_and_reap();
      // Refused arises only when a cap is set and out is longer than it, so both the optional and
      // out[cut] can be read. Stepping back avoids splitting a character: with a cap of 4 and
      // "abc" followed by a two-byte character, out[4] is its second byte, so cut becomes 3 and
      // "abc" remains.
      size_t cut = *max_stdout;
      while (cut > 0 && util::is_utf8_continuation(out[cut])) --cut;
      out.resize(cut);
      CommandOutput o{util::repair_utf8(std::move(out)), util::repair_utf8(std::move(err)), child.code()};
      // Tells the caller that the output is only the beginning; hitting the cap is a result, not
      // an error.
      o.stdout_cut = true;
      return o;
    }
    case Ended::Lingered:
      // A process the tool left behind still holds its output open (and
      // with it the group's id): it goes with the run.
      child.kill_group();
      break;
    case Ended::Drained:
      break;
  }
  return CommandOutput{util::repair_utf8(std::move(out)), util::repair_utf8(std::move(err)),
                       child.code()};
}

}  // namespace

AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout) {
  return run_impl(program, args, nullptr, timeout);
}

AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout, const RunOptions& options) {
  // A streamed run does not receive the time-out, the input or the cap; its cancel test is what
  // can end it early.
  if (options.streamed)
    return run_streaming(program, args, options.env, options.on_line, options.cancelled,
                         static_cast<bool>(options.cancelled), options.workdir);
  // Points into options, which outlives the call.
  const std::string_view* input = options.input ? &*options.input : nullptr;
  return run_impl(program, args, input, timeout, options.max_stdout, options.on_chunk ? &options.on_chunk : nullptr,
                  options.own_locale);
}

AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout, const Confinement& confinement) {
  return run_impl(program, args, nullptr, timeout, std::nullopt, nullptr, false, &confinement);
}

AppResult<CommandOutput> run_capped(std::string_view program, const std::vector<std::string>& args,
                                    std::chrono::nanoseconds timeout, size_t max_stdout) {
  return run_impl(program, args, nullptr, timeout, max_stdout);
}

AppResult<CommandOutput> run_chunked(std::string_view program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds timeout, const ChunkCallback& on_stdout) {
  return run_impl(program, args, nullptr, timeout, std::nullopt, &on_stdout);
}

AppResult<CommandOutput> run_input(std::string_view program, const std::vector<std::string>& args,
                                   std::string_view input, std::chrono::nanoseconds timeout) {
  return run_impl(program, args, &input, timeout);
}

void kill_running_tools() { detail::kill_listed_groups(); }
void end_running_tools() { detail::kill_listed_groups(true); }

void tools_die_with_process() { detail::set_die_with_parent(true); }

AppResult<std::string> run_checked(std::string_view program,
                                   const std::vector<std::string>& args) {
  auto r = run(program, args, std::chrono::seconds(30));
  if (!r) return std::move(r).error();
  if (r->code == 0) return std::move(r->out);
  // The standard output of a failed run still reaches the classifier inside the result, but only
  // the code and the error output are used there.
  return classify_failure(program, *r);
}

namespace {
// What a systemd tool cannot do without systemd, by tool.
constexpr std::pair<std::string_view, std::string_view> kWithoutSystemd[] = {
    {"systemctl", "services cannot be listed or changed"},
    {"loginctl", "login sessions cannot be listed"},
    {"journalctl", "the system journal cannot be read"},
    {"timedatectl", "time and time zone settings cannot be read"},
    {"hostnamectl", "the computer's name settings cannot be read"},
    {"localectl", "language and keyboard settings cannot be read"},
    {"resolvectl", "DNS settings cannot be read from systemd-resolved"},
    {"coredumpctl", "crash dumps cannot be listed"},
    {"systemd-analyze", "start-up times cannot be measured"},
    {"busctl", "system services cannot be asked"},
};
}  // namespace

// Empty unless the text shows that systemd is not running. For "systemctl" the answer ends in "so
// services cannot be listed or changed"; a tool outside the table gets the general sentence with
// its own name.
std::optional<std::string> failure_meaning(std::string_view program, std::string_view err) {
  const bool no_systemd = err.find("System has not been booted with systemd") != std::string_view::npos ||
                          err.find("Failed to connect to bus: Host is down") != std::string_view::npos;
  if (!no_systemd) return std::nullopt;
  for (auto [tool, what] : kWithoutSystemd)
    if (tool == program) return fmt::format("This system does not run systemd, so {}", what);
  return fmt::format("This system does not run systemd, so {} cannot answer", program);
}

// The causes are tried from the most specific: no systemd, then missing permission, then a plain
// failure. The first one returns early, so a bus error is not reported as a permission problem.
AppError classify_failure(std::string_view program, const CommandOutput& output) {
  std::string e = util::trim(output.err);
  if (auto meaning = failure_meaning(program, e))
    return AppError::make(ErrorCode::NotAvailable, *meaning).with_detail(truncate(util::redact(e), kDetailMax));
  bool denied = false;
  for (auto mark : kDeniedMarks)
    if (e.find(mark) != std::string::npos) denied = true;
  // By shell convention 126 is a command that was found but could not be run. 127 usually means
  // "not found", but pkexec also uses it when authorization is not obtained, so it counts for that
  // program only.
  if (output.code == 126 || (output.code == 127 && program == "pkexec")) denied = true;
  // Redacted first: shortening first could cut a secret's marker off and
  // leave the secret itself behind.
  std::string detail = truncate(util::redact(e), kDetailMax);
  return AppError::make(denied ? ErrorCode::PermissionRequired : ErrorCode::CommandFailed,
                        fmt::format("{} exited with code {}", program, output.code))
      .with_detail(std::move(detail));
}

AppResult<json> run_json(std::string_view program, const std::vector<std::string>& args) {
  return json_output(program, run_checked(program, args));
}

// A failed run passes through unchanged; only text that was obtained but does not parse becomes an
// Internal error.
AppResult<json> json_output(std::string_view program, AppResult<std::string> text) {
  if (!text) return std::move(text).error();
  auto v = json_io::parse(*text);
  if (v) return std::move(v).value();
  std::string_view why = v.error().message;
  // Drops the parser's own six-character prefix, which would otherwise repeat the word JSON in the
  // message.
  if (why.starts_with("JSON: ")) why.remove_prefix(6);
  return AppError::make(ErrorCode::Internal, fmt::format("{} returned invalid JSON: {}", program, why));
}

// max counts bytes and excludes the ellipsis, which takes three more in UTF-8: a limit of 4000 can
// give 4003. The cut moves back to the start of a character, and text that fits is returned
// unchanged.
std::string truncate(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  while (cut > 0 && util::is_utf8_continuation(text[cut])) --cut;
  return fmt::format("{}…", text.substr(0, cut));
}

}  // namespace core::exec
