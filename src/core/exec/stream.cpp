#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/text.hpp"

namespace core::exec {
namespace {

using detail::Child;
using detail::Clock;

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

// Reads what is ready and hands on every complete line; false at end of
// stream or on a read error.
bool pump(int fd, Stream& s, const LineCallback& on_line) {
  const size_t before = s.pending.size();
  if (util::read_some(fd, s.pending) <= 0) return false;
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
  if (end == std::string::npos) return true;
  emit_lines(s, std::string_view(s.pending).substr(0, end + 1), on_line);
  s.pending.erase(0, end + 1);
  return true;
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

  const bool check_cancel = cancellable && static_cast<bool>(cancelled);
  Stream out, err;
  Clock::time_point drain_deadline{};

  for (;;) {
    if (child.out_fd() < 0 && child.err_fd() < 0 && child.exited()) break;
    int wait_ms = -1;
    if (!child.exited()) {
      if (check_cancel) {
        if (cancelled()) {
          child.kill_and_reap();
          return AppError::make(ErrorCode::Cancelled, "Operation cancelled by user");
        }
        wait_ms = kCancelPollMs;
      }
    } else {
      if (Clock::now() >= drain_deadline) break;
      wait_ms = detail::ms_until(drain_deadline);
    }
    unsigned ev = child.wait_events(wait_ms);
    if ((ev & 1) && !pump(child.out_fd(), out, on_line)) {
      flush(out, on_line);
      child.close_out();
    }
    if ((ev & 2) && !pump(child.err_fd(), err, on_line)) {
      flush(err, on_line);
      child.close_err();
    }
    if ((ev & 4) && !child.exited()) {
      auto st = child.try_wait();
      if (!st) return std::move(st).error();
      if (*st) drain_deadline = Clock::now() + detail::drain_grace();
    }
  }
  // Grace ran out with a pipe still open: what arrived so far is kept.
  flush(out, on_line);
  flush(err, on_line);
  return CommandOutput{std::move(out.kept), std::move(err.kept), child.code()};
}

}  // namespace core::exec
