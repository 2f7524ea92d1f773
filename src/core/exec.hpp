#pragma once
// The one door to external programs: lookup in fixed system folders (never
// PATH, never a shell), the tool-to-package table, and the runners.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace core::exec {

// A name with a "/" is a path used as given when it exists; a bare name is
// looked up in the tool folders, first regular file wins. PATH is never read:
// what runs must not depend on the caller's environment.
std::optional<std::string> find_program(std::string_view name);
// The folders a bare name is looked up in, in order: "/usr/local/sbin",
// "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin", "/snap/bin".
std::vector<std::string> tool_folders();

// Puts other folders in place of the system ones, for every lookup in the
// process, while it lives; the previous folders come back when it ends. For
// tests, so fake tools in a private folder stand in for the machine's.
class ScopedToolFolders {
 public:
  explicit ScopedToolFolders(std::vector<std::string> folders);
  ~ScopedToolFolders();
  ScopedToolFolders(const ScopedToolFolders&) = delete;
  ScopedToolFolders& operator=(const ScopedToolFolders&) = delete;

 private:
  std::vector<std::string> folders_;
  const std::vector<std::string>* previous_ = nullptr;
};

bool command_exists(std::string_view name);
// The distribution package providing a tool on the release whose
// os-release ID is `distro` (the running machine's when not given), or "the
// package providing it"; empty when that release packages the tool nowhere,
// which no_package_text says ("Debian has no package for it").
std::string_view pkg_for(std::string_view tool, std::string_view distro);
std::string_view pkg_for(std::string_view tool);
std::string no_package_text(std::string_view tool, std::string_view distro);
std::string no_package_text(std::string_view tool);
std::string running_distro();

// What a finished program left behind. Both texts are UTF-8; invalid bytes
// arrive as U+FFFD. A child killed by signal N reports 128 + N.
struct CommandOutput {
  std::string out;
  std::string err;
  int32_t code = 0;
  // Standard output reached the cap of `run_capped`: the child was killed and
  // `out` holds the first bytes only (`code` is then the kill's).
  bool stdout_cut = false;
};

// Runs a program directly (no shell) with LC_ALL and LANG = C.UTF-8, standard
// input from /dev/null and both outputs captured whole. A non-zero exit is
// not an error here; a child still running after `timeout` is killed.
AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout);
using LineCallback = std::function<void(std::string_view line)>;
using CancelTest = std::function<bool()>;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;
// Raw bytes of standard output, cut anywhere and not repaired.
using ChunkCallback = std::function<void(std::string_view bytes)>;

// Choices for the calls that must differ from `run`'s fixed setting: each is
// what one of the runners below does, so a host's runner can pass any of
// them on to the same code.
struct RunOptions {
  // Keep this program's own LANG, LANGUAGE and LC_* values instead of C.UTF-8,
  // for calls that judge the user's locale itself.
  bool own_locale = false;
  // As `run_input`: written to standard input, which is then closed.
  std::optional<std::string_view> input;
  // As `run_capped`.
  std::optional<size_t> max_stdout;
  // As `run_chunked`: standard output goes here and is not kept.
  ChunkCallback on_chunk;
  // As `run_streaming` (which has no time-out: the one given is ignored),
  // with the environment, cancellation and folder below.
  bool streamed = false;
  LineCallback on_line;
  EnvPairs env;
  CancelTest cancelled;  // asked only when set
  std::optional<std::string> workdir;
};
AppResult<CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                             std::chrono::nanoseconds timeout, const RunOptions& options);
// `run` that keeps at most `max_stdout` bytes of standard output: once more
// arrives, the child is killed and reaped and the output is marked cut, at
// a character boundary at or before the cap.
AppResult<CommandOutput> run_capped(std::string_view program, const std::vector<std::string>& args,
                                    std::chrono::nanoseconds timeout, size_t max_stdout);
// `run` with `input` written to the program's standard input, which is then
// closed; input the program does not read is dropped.
AppResult<CommandOutput> run_input(std::string_view program, const std::vector<std::string>& args,
                                   std::string_view input, std::chrono::nanoseconds timeout);
// `run` with 30 s; a non-zero exit becomes the classified error, otherwise
// standard output.
AppResult<std::string> run_checked(std::string_view program, const std::vector<std::string>& args);
// permission_required or command_failed, with standard error (trimmed,
// redacted, then shortened to 4000 bytes) as the detail. A failure whose
// words say the machine lacks what the tool needs (no systemd) is
// not_available, its message saying so in words and the tool's own text
// kept as the detail.
AppError classify_failure(std::string_view program, const CommandOutput& output);
// What a tool's error text means to a user, where it is one we know: a
// systemd tool on a system that does not run systemd. Nothing otherwise.
std::optional<std::string> failure_meaning(std::string_view program, std::string_view err);
// `run_checked`, then exactly one JSON value from standard output.
AppResult<json> run_json(std::string_view program, const std::vector<std::string>& args);
// The one JSON value of a checked run's output; invalid text is an internal
// error naming the program.
AppResult<json> json_output(std::string_view program, AppResult<std::string> text);
// At most `max` bytes, cut back to a character boundary, followed by "…".
std::string truncate(std::string_view text, size_t max);

// Streaming runs: for long jobs that report as they go.
// Runs a program without a time-out, handing every output line of either
// stream to `on_line` on the caller's thread as it arrives. LC_ALL = C.UTF-8,
// then `env` in order. Keeps up to about 2,000,000 bytes of lines per stream.
// When `cancellable`, `cancelled` is asked at least every 40 ms and a true
// answer kills the child and every process it started in its group
// ("Operation cancelled by user", code cancelled). The child runs in
// `workdir` when one is given.
AppResult<CommandOutput> run_streaming(std::string_view program,
                                       const std::vector<std::string>& args, const EnvPairs& env,
                                       const LineCallback& on_line, const CancelTest& cancelled,
                                       bool cancellable, const std::optional<std::string>& workdir = std::nullopt);

}  // namespace core::exec
