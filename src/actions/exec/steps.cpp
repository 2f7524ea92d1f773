/*
 * Runs the command steps of a plan one after another and reports their output as it arrives. Raw
 * bytes are cut into lines, each line may move the progress and is normally logged and captured,
 * and the captured text later serves the log tail or the failure message. The steps share the 0 to
 * 100 scale evenly. The first step that cannot start, fails or is cancelled ends the run, and
 * later steps are not started.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/exec/pipes.hpp"
#include "core/exec/child.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/redact.hpp"
#include "core/util/text.hpp"

namespace actions::exec {
namespace {

using core::exec::Child;

constexpr int kPollMs = 40;
// Tested before a line is added, so a capture can end up to one line above it. Lines past the
// limit still reach the sink.
constexpr size_t kCaptureLimit = 999'999;
constexpr size_t kTailLines = 40;

// The whole text as a decimal number, nothing left over.
std::optional<double> parse_number(std::string_view t) {
  if (t.empty()) return std::nullopt;
  double v = 0;
  // The fixed format leaves an exponent unread: "1e5" stops after the 1 and is refused by the
  // check on the end pointer.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// At most `n` characters (not bytes) of a UTF-8 text.
std::string_view first_chars(std::string_view s, size_t n) {
  // Steps over a first byte together with its continuation bytes, so the cut never falls inside a
  // character.
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && core::util::is_utf8_continuation(s[i])) ++i;
    ++count;
  }
  return s.substr(0, i);
}

std::vector<std::string_view> lines_of(std::string_view text) { return core::util::split_lines(text); }

bool accepted(const Step& step, const Child& child) {
  // A signal is never a success, whatever the accepted codes say.
  if (child.signalled()) return false;
  return std::find(step.ok_codes.begin(), step.ok_codes.end(), child.code()) != step.ok_codes.end();
}

}  // namespace

// With the signal ignored, writing to a closed pipe fails with EPIPE, which the writers in
// InputFeed::pump and run_privileged_with handle.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// A carriage return ends a piece as well, since progress displays redraw their line with it. From
// "10%\r20%\r\n30" it emits "10%" and "20%" and keeps "30" for the next call. Empty pieces are
// dropped.
void read_output_pieces(std::string& pending, std::string_view bytes, bool at_end,
                        const std::function<void(std::string_view)>& emit) {
  pending.append(bytes);
  size_t start = 0;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i] != '\n' && pending[i] != '\r') continue;
    if (i > start) emit(core::util::repair_utf8(std::string_view(pending).substr(start, i - start)));
    start = i + 1;
  }
  pending.erase(0, start);
  if (at_end && !pending.empty()) {
    emit(core::util::repair_utf8(std::string_view(pending)));
    pending.clear();
  }
}

// Unlike read_output_pieces, only a newline ends a line here and empty lines are emitted. One
// carriage return at the end is removed.
void read_lines(std::string& pending, std::string_view bytes, bool at_end,
                const std::function<void(std::string_view)>& emit) {
  pending.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string_view line = std::string_view(pending).substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    emit(core::util::repair_utf8(line));
  }
  pending.erase(0, start);
  if (at_end && !pending.empty()) {
    std::string_view line = pending;
    if (line.back() == '\r') line.remove_suffix(1);
    emit(core::util::repair_utf8(line));
    pending.clear();
  }
}

// `base` is where the step starts on the overall scale and `span` is how much of it the step
// covers.
void step_line(const Step& step, double base, double span, core::tasks::ProgressSink& sink, StepStream stream,
               std::string_view line, StepCapture& capture) {
  const bool apt = step.progress == ProgressParser::AptStatusFd;
  if (apt && stream == StepStream::Stdout) {
    std::string_view parts[4];
    size_t n = 0;
    std::string_view rest = line;
    // Splits at the first three colons only, so the description in the fourth part keeps any
    // colons of its own.
    while (n < 3) {
      size_t c = rest.find(':');
      if (c == std::string_view::npos) break;
      parts[n++] = rest.substr(0, c);
      rest = rest.substr(c + 1);
    }
    if (n == 3 && (parts[0] == "dlstatus" || parts[0] == "pmstatus")) {
      parts[3] = rest;
      const bool dl = parts[0] == "dlstatus";
      if (auto v = parse_number(parts[2])) {
        // Downloading fills the first 30 percent of the step and installing the other 70. With
        // base 50 and span 50, an install at 50 gives 50 + (0.3 + 0.35) * 50 = 82.5.
        double offset = dl ? 0.0 : 0.3, weight = dl ? 0.3 : 0.7;
        sink.progress(base + (offset + *v * weight / 100.0) * span,
                      fmt::format("{}: {}", dl ? "Downloading" : "Installing", parts[3]));
      }
      // A status line is used up here even when its number cannot be read; it is neither logged
      // nor captured.
      return;
    }
  }
  if (!apt) {
    size_t pct = line.find('%');
    if (pct != std::string_view::npos) {
      // Walks back from the first percent sign over digits and dots. "Copied 42.5% of it" yields
      // 42.5, which with base 0 and span 50 reports 21.25. Dots in front are cut off, so "...45%"
      // reads as 45.
      size_t b = pct;
      while (b > 0 && ((line[b - 1] >= '0' && line[b - 1] <= '9') || line[b - 1] == '.')) --b;
      std::string_view num = line.substr(b, pct - b);
      while (!num.empty() && num.front() == '.') num.remove_prefix(1);
      if (auto v = parse_number(num); v && *v >= 0 && *v <= 100)
        sink.progress(base + *v * span / 100.0, first_chars(line, 120));
    }
  }
  sink.log(line);
  std::string& text = stream == StepStream::Stdout ? capture.out : capture.err;
  if (text.size() <= kCaptureLimit) {
    text.append(line);
    text.push_back('\n');
  }
}

// Collects from the end, standard error first, and then reverses. With 10 error lines and 100
// output lines the result is the last 30 output lines followed by the 10 error lines; 40 error
// lines leave no room for output.
std::vector<std::string> log_tail(std::string_view out, std::string_view err) {
  std::vector<std::string> tail;
  for (std::string_view text : {err, out}) {
    auto lines = lines_of(text);
    for (auto it = lines.rbegin(); it != lines.rend() && tail.size() < kTailLines; ++it) tail.emplace_back(*it);
  }
  std::reverse(tail.begin(), tail.end());
  return tail;
}

std::vector<std::string> redact_args(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(core::util::redact(t));
  return out;
}

// Quotes the last error line that contains "E:" or, in any letter case, "error", and otherwise
// simply the last one. Without any such text the message from classify_failure stays. The plan's
// recovery hint replaces the classified one in either case.
core::AppError step_failure(const Step& step, const Plan& plan, const core::exec::CommandOutput& output) {
  auto lines = lines_of(output.err);
  std::string_view telling;
  bool found = false;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string lower(*it);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (it->find("E:") != std::string_view::npos || lower.find("error") != std::string::npos) {
      telling = *it;
      found = true;
      break;
    }
  }
  if (!found && !lines.empty()) telling = lines.back();
  core::AppError e = core::exec::classify_failure(step.prog, output);
  if (!telling.empty()) e.message = fmt::format("{} failed: {}", step.prog, core::util::redact(telling));
  e.recovery = plan.recovery;
  return e;
}

core::AppResult<core::json> run_steps(const Plan& plan, core::tasks::ProgressSink& sink) {
  ignore_sigpipe();
  // An empty plan counts as one step to avoid dividing by zero; it runs nothing and returns an
  // empty tail.
  const size_t n = plan.steps.empty() ? 1 : plan.steps.size();
  const double span = 100.0 / static_cast<double>(n);
  std::vector<std::string> tail;
  // Every step before the first runs: a refused word never leaves a plan half done.
  for (const Step& step : plan.steps)
    if (auto r = check_option_words(step); !r) return std::move(r).error();
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const Step& step = plan.steps[i];
    if (plan.cancellable && sink.cancelled())
      return core::AppError::make(core::ErrorCode::Cancelled, "Cancelled");
    // With four steps the third starts at 50 and has a span of 25.
    const double base = static_cast<double>(i) / static_cast<double>(n) * 100.0;
    sink.progress(step.progress == ProgressParser::Lines ? std::nullopt : std::optional<double>(base),
                  fmt::format("Running {}", step.prog));
    auto path = core::exec::find_program(step.prog);
    if (!path) return core::AppError::missing_tool(step.prog, core::exec::pkg_for(step.prog));

    // The C.UTF-8 locale keeps messages untranslated, which the search for "error" in step_failure
    // relies on. A step that sets LC_ALL itself replaces this value.
    std::vector<std::pair<std::string, std::string>> env{{"LC_ALL", "C.UTF-8"}};
    for (const auto& [k, v] : step.env) {
      auto it = std::find_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == k; });
      if (it != env.end()) it->second = v;
      else env.emplace_back(k, v);
    }
    Child child;
    const std::string* workdir = step.cwd ? &*step.cwd : nullptr;
    if (int e = child.start(*path, step.args, env, step.stdin_secret.has_value(), workdir))
      return core::AppError::make(core::ErrorCode::CommandFailed,
                                  fmt::format("cannot start {}: {}", step.prog, std::generic_category().message(e)));
    // The feed only views the secret, so the step must outlive it.
    InputFeed feed(step.stdin_secret ? std::string_view(*step.stdin_secret) : std::string_view());
    // No input pipe was asked for, so the feed is marked done and pump returns at once.
    if (!step.stdin_secret) feed.done = true;

    StepCapture capture;
    std::string out_pending, err_pending;
    auto on_out = [&](std::string_view l) { step_line(step, base, span, sink, StepStream::Stdout, l, capture); };
    auto on_err = [&](std::string_view l) { step_line(step, base, span, sink, StepStream::Stderr, l, capture); };
    core::exec::Drain hooks;
    if (plan.cancellable) {
      // Returning true makes drain end as Stopped. A plan that cannot be cancelled gets no poll
      // hook and runs to its end.
      hooks.poll = [&] { return sink.cancelled(); };
      hooks.poll_ms = kPollMs;
    }
    hooks.on_input = [&] { feed.pump(child); };
    hooks.on_out = [&](std::string_view bytes, bool at_end) {
      read_output_pieces(out_pending, bytes, at_end, on_out);
      return true;
    };
    hooks.on_err = [&](std::string_view bytes, bool at_end) { read_lines(err_pending, bytes, at_end, on_err); };
    auto ended = core::exec::drain(child, hooks);
    if (!ended) return std::move(ended).error();
    if (*ended == core::exec::Ended::Stopped) {
      // Drain has only stopped reading, so the child must be ended and collected here.
      child.kill_and_reap();
      return core::AppError::make(core::ErrorCode::Cancelled, "Operation cancelled");
    }
    // A grandchild kept a pipe open past the grace: what came is kept.
    read_output_pieces(out_pending, {}, true, on_out);
    read_lines(err_pending, {}, true, on_err);
    // Overwritten by each step, so the result shows the last step's lines. It has to be taken
    // before the captures are moved into the failure below.
    tail = log_tail(capture.out, capture.err);
    if (!accepted(step, child))
      return step_failure(step, plan,
                          core::exec::CommandOutput{std::move(capture.out), std::move(capture.err), child.code()});
  }
  core::json result = core::json::object();
  result["log_tail"] = redact_args(tail);
  return result;
}

}  // namespace actions::exec
