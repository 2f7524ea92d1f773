/*
 * Runs an action as root through pkexec and a helper process, and turns what the helper prints
 * into progress, log lines and one outcome or error. The action, the plan digest and the
 * confirmation go out as a single JSON line before anything is read. The output is then cut into
 * lines, and each recognised line either reports to the sink or is kept in HelperState until the
 * process has ended. The input stays open after the first line so that a cancel request can follow
 * it.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/exec/pipes.hpp"
#include "core/exec/child.hpp"
#include "core/json.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"
#include "modules/cleanup/categories.hpp"

namespace actions::exec {
namespace {

using core::exec::Child;

constexpr int kCancelPollMs = 100;
// A protocol line longer than this is dropped whole (a result line is a few
// kilobytes; this bounds what a runaway helper can make us hold).
constexpr size_t kLineLimit = 16u << 20;
// Standard error is only an error detail.
constexpr size_t kStderrLimit = 1u << 20;

// Filled while the output is drained and read only afterwards. Both members may be set; the error
// then wins.
struct HelperState {
  std::optional<core::store::Outcome> outcome;
  std::optional<core::AppError> error;
};

// Each line is told apart by its prefix, and a line with none of the known ones is ignored.
void act_on_line(std::string_view line, HelperState& st, core::tasks::ProgressSink& sink) {
  if (line.size() < 3) return;
  auto rest = [&](size_t n) { return line.substr(n); };
  if (line.starts_with("@@P ")) {
    std::string_view body = rest(4);
    size_t blank = body.find(' ');
    std::string_view number = body.substr(0, blank);
    std::string_view stage = blank == std::string_view::npos ? std::string_view() : body.substr(blank + 1);
    std::optional<double> pct;
    std::string_view n = number;
    // std::from_chars does not accept a leading plus, so one is taken off first.
    if (n.starts_with('+')) n.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    // "@@P 42.5 Unpacking" gives 42.5 and the stage "Unpacking", while "@@P - Waiting" gives a
    // stage without a percentage. The finite check is needed because from_chars also reads "inf"
    // and "nan".
    if (!n.empty() && ec == std::errc() && end == n.data() + n.size() && std::isfinite(v)) pct = v;
    sink.progress(pct, stage);
  } else if (line.starts_with("@@L ")) {
    sink.log(rest(4));
  } else if (line.starts_with("@@R ")) {
    // A result that cannot be read also clears an earlier one, so a stale outcome is not reported
    // in its place.
    auto o = core::store::Outcome::deserialize(rest(4));
    if (o) st.outcome = std::move(o).value();
    else st.outcome.reset();
  } else if (line.starts_with("@@E ")) {
    st.error = helper_error(rest(4));
  } else if (line.starts_with("@@C")) {
    // Only the last character counts: "@@C 1" allows cancelling, and any other ending forbids it.
    sink.set_cancellable(line.back() == '1');
  }
}

// Splits the helper's output into lines and acts on them until a bad byte;
// after that everything is read and dropped, so the helper can finish.
struct OutputLines {
  // Text after the last newline, kept until a later piece completes the line.
  std::string pending;
  bool skipping = false;  // inside an overlong line
  bool stopped = false;   // bad bytes seen: nothing more is acted on

  void feed(std::string_view bytes, HelperState& st, core::tasks::ProgressSink& sink) {
    if (stopped) return;
    pending.append(bytes);
    size_t start = 0;
    for (size_t nl; !stopped && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line = std::string_view(pending).substr(start, nl - start);
      // The first newline after an overlong line ends it; what stands before that newline is its
      // remainder and is dropped too.
      if (skipping) {
        skipping = false;
        continue;
      }
      take(line, st, sink);
    }
    pending.erase(0, std::min(start, pending.size()));
    // Measured on the unfinished rest only. While the line goes on, its further pieces are
    // collected and cleared again in the same way.
    if (pending.size() > kLineLimit) {
      pending.clear();
      skipping = true;
    }
  }
  // Acts on a last line that had no newline. It empties `pending`, so a second call does nothing.
  void end(HelperState& st, core::tasks::ProgressSink& sink) {
    if (!stopped && !skipping && !pending.empty()) take(pending, st, sink);
    pending.clear();
  }
  void take(std::string_view line, HelperState& st, core::tasks::ProgressSink& sink) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!core::util::is_valid_utf8(line)) {
      // Clearing `pending` invalidates `line`, which points into it, so nothing may use the line
      // after this. The loop in feed tests `stopped` before it searches again.
      stopped = true;
      pending.clear();
      return;
    }
    act_on_line(line, st, sink);
  }
};

}  // namespace

// Text that is not JSON becomes the message of an Internal error. For JSON, each unusable member
// falls back on its own: {"message":"disk full"} gives CommandFailed with "disk full", and a bare
// number gives CommandFailed with "helper error".
core::AppError helper_error(std::string_view text) {
  auto parsed = core::json_io::parse(text);
  if (!parsed) return core::AppError::make(core::ErrorCode::Internal, text);
  const core::json& v = *parsed;
  auto member = [&](const char* key) -> const core::json* {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  core::ErrorCode code = core::ErrorCode::CommandFailed;
  if (auto* c = member("code")) {
    if (auto k = core::error::read_code(*c)) code = *k;
  }
  const core::json* m = member("message");
  core::AppError e =
      core::AppError::make(code, m && m->is_string() ? m->get_ref<const std::string&>() : std::string("helper error"));
  if (auto* d = member("detail"); d && d->is_string()) e.detail = d->get<std::string>();
  if (auto* r = member("recovery"); r && r->is_string()) e.recovery = r->get<std::string>();
  return e;
}

// Builds the one line the helper reads, without its newline. Exceptions thrown on the way come
// back as an error, so callers need no try block.
core::AppResult<std::string> helper_line(const Action& action, const Plan& plan,
                                         const std::optional<std::string>& confirm) {
  try {
    core::json value = action.to_value();
    // Root has its own config folder: hand over the user's settings.
    if (std::holds_alternative<CleanupSystem>(action))
      if (auto added = cleanup::add_user_settings(value); !added) return std::move(added).error();
    core::json line = core::json::object();
    line["action"] = std::move(value);
    // The helper plans again as root and runs only what the user confirmed.
    line["plan"] = plan_digest(action, plan);
    line["confirm"] = confirm ? core::json(*confirm) : core::json();
    return core::json_io::dump_compact(line);
  } catch (const std::exception& e) {
    return core::AppError::from_json(e.what());
  }
}

// A failed drain is reported first, then the helper's own error, then its outcome; the exit status
// is consulted only when the helper reported neither.
core::AppResult<core::store::Outcome> run_privileged_with(const Action& action, const Plan& plan,
                                                          const std::string& helper, const std::string& pkexec,
                                                          core::tasks::ProgressSink& sink,
                                                          const std::optional<std::string>& confirm) {
  ignore_sigpipe();
  auto made = helper_line(action, plan, confirm);
  if (!made) return std::move(made).error();
  std::string line = std::move(made).value();
  line.push_back('\n');

  Child child;
  if (int e = child.start(pkexec, {helper, "exec"}, {}, true)) return core::AppError::from_errno(e);
  int input = child.release_in();
  // From here the descriptor is closed only through this function. The -1 keeps a second call from
  // closing a number that may since belong to another file.
  auto close_input = [&] {
    if (input >= 0) ::close(input);
    input = -1;
  };
  // The action line, written whole before anything is read.
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(input, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is full: wait for room, at most 100 ms at a time, instead of spinning.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{input, POLLOUT, 0};
      ::poll(&p, 1, kCancelPollMs);
      continue;
    }
    // A write that returns 0 sets no errno, so EIO is used for it.
    int err = n < 0 ? errno : EIO;
    close_input();
    // pkexec (or a helper refusing early) ended without reading the line:
    // its exit status and output say what happened, not the broken pipe.
    if (err == EPIPE) break;
    return core::AppError::from_errno(err);
  }

  HelperState st;
  OutputLines out;
  std::string err_text;
  bool err_valid = true, cancel_sent = false;
  core::exec::Drain hooks;
  hooks.poll_ms = kCancelPollMs;
  // The helper decides how to stop: it is told once, and the loop goes on.
  hooks.poll = [&] {
    if (!cancel_sent && sink.cancelled()) {
      // Set before the write, so a request that fails is not repeated on each poll.
      cancel_sent = true;
      if (input >= 0) {
        // Non-blocking: a helper that stopped reading must not stall us.
        [[maybe_unused]] ssize_t w = ::write(input, "CANCEL\n", 7);
      }
    }
    return false;
  };
  hooks.on_out = [&](std::string_view bytes, bool at_end) {
    if (at_end)
      out.end(st, sink);
    else
      out.feed(bytes, st, sink);
    return true;
  };
  hooks.on_err = [&](std::string_view bytes, bool) {
    // The size is tested before appending, so the last piece may carry the text past the limit.
    if (err_text.size() < kStderrLimit) err_text += bytes;
  };
  auto ended = core::exec::drain(child, hooks);
  // Drain can return before the output pipe reached its end, and a last unfinished line would then
  // be lost. After a normal end this call finds nothing pending.
  out.end(st, sink);
  close_input();
  if (!ended) return std::move(ended).error();
  if (!core::util::is_valid_utf8(err_text)) err_valid = false;
  if (!err_valid) err_text.clear();

  if (st.error) return *st.error;
  if (st.outcome) return std::move(*st.outcome);
  // pkexec itself uses 127 and 126 for failed or dismissed authorization. They are read that way
  // only here, after it is known that the helper reported nothing.
  if (!child.signalled() && child.code() == 127)
    return core::AppError::make(core::ErrorCode::PermissionDenied, "Administrator authentication failed");
  if (!child.signalled() && child.code() == 126)
    return core::AppError::make(core::ErrorCode::PermissionDenied,
                                "Administrator authentication was cancelled or not authorized");
  // An exit with status 3 is shown as "Some(3)", an end by signal as "None".
  std::string code = child.signalled() ? "None" : fmt::format("Some({})", child.code());
  return core::AppError::make(core::ErrorCode::CommandFailed, fmt::format("Privileged helper exited with {}", code))
      .with_detail(core::util::redact(core::util::trim_view(err_text)));
}

// The helper is looked for before pkexec, so when both are absent the user hears about the helper.
core::AppResult<core::store::Outcome> run_privileged(const Action& action, const Plan& plan,
                                                     core::tasks::ProgressSink& sink,
                                                     const std::optional<std::string>& confirm) {
  auto helper = helper_path();
  if (!helper) return std::move(helper).error();
  auto pkexec = core::exec::find_program("pkexec");
  if (!pkexec) return core::AppError::missing_tool("pkexec", "pkexec");
  return run_privileged_with(action, plan, *helper, *pkexec, sink, confirm);
}

}  // namespace actions::exec
