#include <system_error>

#include <fmt/core.h>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/exec_background.hpp"
#include "core/process.hpp"
#include "core/util/text.hpp"

namespace core::exec {
namespace {

// Lines are kept while a stream's buffer holds fewer than this many bytes.
constexpr size_t kKeepLimit = 2'000'000;
// How often the cancellation test is asked while the child is quiet.
constexpr int kCancelPollMs = 40;

struct Stream {
  std::string pending;  // bytes after the last line feed
  std::string kept;
};

void emit(Stream& s, std::string_view line, const LineCallback& on_line) {
  // A bad byte must not end the read: the child would die of SIGPIPE in the
  // middle of its work.
  std::string text = util::repair_utf8(line);
  if (on_line) on_line(text);
  if (s.kept.size() < kKeepLimit) {
    s.kept += text;
    s.kept += '\n';
  }
}

// Hands on each line of `text`. A progress meter redraws itself after a bare
// carriage return, so that ends a line too; CR LF is one line end.
void emit_lines(Stream& s, std::string_view text, const LineCallback& on_line) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    // An empty redraw says nothing; an empty line between line feeds does.
    if (i > start || c == '\n' || crlf) emit(s, text.substr(start, i - start), on_line);
    if (crlf) ++i;
    start = i + 1;
  }
  if (start < text.size()) emit(s, text.substr(start), on_line);
}

// Takes bytes read from the stream and hands on every complete line.
void pump(std::string_view bytes, Stream& s, const LineCallback& on_line) {
  const size_t before = s.pending.size();
  s.pending.append(bytes);
  // Only the new bytes (and a CR left last time) can end a line: scanning all
  // of a long pending line on every read made it quadratic. A CR as the last
  // byte waits: its LF may be in the next read.
  size_t end = std::string::npos;
  for (size_t i = s.pending.size(); i-- > (before ? before - 1 : 0);) {
    const char c = s.pending[i];
    if (c == '\n' || (c == '\r' && i + 1 < s.pending.size())) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return;
  emit_lines(s, std::string_view(s.pending).substr(0, end + 1), on_line);
  s.pending.erase(0, end + 1);
}

void flush(Stream& s, const LineCallback& on_line) {
  // The last line, without a line feed.
  emit_lines(s, s.pending, on_line);
  s.pending.clear();
}

}  // namespace

AppResult<CommandOutput> run_streaming(std::string_view program,
                                       const std::vector<std::string>& args, const EnvPairs& env,
                                       const LineCallback& on_line, const CancelTest& cancelled,
                                       bool cancellable, const std::optional<std::string>& workdir) {
  auto path = find_program(program);
  if (!path) return AppError::missing_tool(program, pkg_for(program));
  const bool background = in_background_runs();
  if (background && process::stop_requested()) return detail::cancelled_at_shutdown(program);

  EnvPairs vars{{"LC_ALL", "C.UTF-8"}};
  for (auto& [k, v] : env) {
    bool replaced = false;
    for (auto& kv : vars)
      if (kv.first == k) {
        kv.second = v;
        replaced = true;
      }
    if (!replaced) vars.emplace_back(k, v);
  }

  Child child;
  if (int e = child.start(*path, args, vars, false, workdir ? &*workdir : nullptr, true))
    return AppError::make(ErrorCode::CommandFailed,
                          fmt::format("failed to start {}: {}", program,
                                      std::generic_category().message(e)));

  Stream out, err;
  auto take = [&](Stream& s, std::string_view bytes, bool at_end) {
    if (at_end)
      flush(s, on_line);
    else
      pump(bytes, s, on_line);
  };
  Drain hooks;
  if (cancellable && cancelled) {
    hooks.poll = cancelled;
    hooks.poll_ms = kCancelPollMs;
  }
  if (background) detail::stop_at_shutdown(hooks);
  hooks.on_out = [&](std::string_view bytes, bool at_end) {
    take(out, bytes, at_end);
    return true;
  };
  hooks.on_err = [&](std::string_view bytes, bool at_end) { take(err, bytes, at_end); };
  auto ended = drain(child, hooks);
  if (!ended) return std::move(ended).error();
  if (*ended == Ended::Stopped) {
    if (background && process::stop_requested()) {
      child.terminate_and_reap(shutdown_grace());
      return detail::cancelled_at_shutdown(program);
    }
    child.kill_and_reap();
    return AppError::make(ErrorCode::Cancelled, "Operation cancelled by user");
  }
  // Grace ran out with a pipe still open: what arrived so far is kept.
  flush(out, on_line);
  flush(err, on_line);
  return CommandOutput{std::move(out.kept), std::move(err.kept), child.code()};
}

}  // namespace core::exec
