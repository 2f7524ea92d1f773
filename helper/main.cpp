// zorq-helper: runs one action as root for zerlap-orvan, started through
// pkexec. The action arrives as one JSON line on standard input; progress,
// log, cancellable and final lines go to standard output.
//
// Any process of the user can start this program, so nothing the caller
// decided is trusted: the action is planned again here with every safety
// rule, and only a plan that needs administrator rights runs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/exec.hpp"
#include "modules/software/apt_sim.hpp"
#include "actions/plan/planner.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/store/outcome.hpp"
#include "core/tasks.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"
#include "modules/cleanup/categories.hpp"

extern char** environ;

namespace {

constexpr std::string_view kUsage = "usage: zorq-helper exec  (action JSON on stdin; must be run via pkexec)\n";
constexpr std::string_view kNotRoot = "zorq-helper must run as root via pkexec\n";
// A longer first line is refused without being held whole.
constexpr size_t kLineLimit = 1u << 20;

// Writes all of `text` to `fd`; false when the descriptor refuses it.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

[[noreturn]] void refuse(std::string_view text, int status) {
  if (!write_all(2, text)) _exit(1);
  _exit(status);
}

// The caller named by pkexec: a decimal user id with an account.
std::optional<uid_t> caller_uid() {
  const char* v = std::getenv("PKEXEC_UID");
  if (!v) return std::nullopt;
  std::string_view text(v);
  uint32_t uid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<uid_t>(uid);
}

// The program's own variables belong to the user's session, never to a root run.
void drop_own_variables() {
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("ZORQ_")) names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const auto& n : names) ::unsetenv(n.c_str());
}

// Moves `fd` out of the way (close-on-exec) and puts /dev/null in its place,
// so no program started later inherits the protocol pipes.
int set_aside(int fd, int flags) {
  int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return -1;
  int null = ::open("/dev/null", flags | O_CLOEXEC);
  if (null < 0 || ::dup2(null, fd) < 0) return -1;
  ::close(null);
  return kept;
}

// One text on one protocol line: valid UTF-8, no line ends inside.
std::string one_line(std::string_view text) {
  std::string s = core::util::repair_utf8(text);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

class ProtocolSink final : public core::tasks::ProgressSink {
 public:
  explicit ProtocolSink(int fd) : fd_(fd) {}

  void log(std::string_view line) override { write_line("@@L " + one_line(line)); }
  void progress(std::optional<double> percent, std::string_view stage) override {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      if (percent && std::isfinite(*percent)) last_ = std::clamp(std::round(*percent * 100) / 100, 0.0, 100.0);
      text = fmt::format("@@P {:g}", last_);
    }
    if (!stage.empty()) text += " " + one_line(stage);
    write_line(text);
  }
  bool cancelled() const override { return cancel_.load(); }
  void set_cancellable(bool cancellable) override { write_line(cancellable ? "@@C1" : "@@C0"); }

  void cancel() { cancel_ = true; }
  void write_line(std::string text) {
    text.push_back('\n');
    std::lock_guard lock(mutex_);
    // A caller that has gone away reads nothing more; the run still ends.
    (void)write_all(fd_, text);
  }

 private:
  int fd_;
  std::mutex mutex_;
  double last_ = 0;
  std::atomic<bool> cancel_{false};
};

[[noreturn]] void finish_error(ProtocolSink& sink, const core::AppError& e) {
  sink.write_line("@@E " + e.to_json_text());
  _exit(1);
}

core::AppError bad_input(std::string_view why) { return core::AppError::make(core::ErrorCode::InvalidInput, why); }

// The action line: everything before the first line feed. `rest` keeps
// what followed it, for the cancel reader.
core::AppResult<std::string> read_first_line(int fd, std::string& rest) {
  std::string buf;
  char chunk[65536];
  for (;;) {
    size_t nl = buf.find('\n');
    if (nl != std::string::npos) {
      if (nl > kLineLimit) return bad_input("Action line too long");
      rest = buf.substr(nl + 1);
      buf.resize(nl);
      return buf;
    }
    if (buf.size() > kLineLimit) return bad_input("Action line too long");
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::AppError::from_errno(errno);
    if (n == 0) return bad_input(buf.empty() ? "No action given" : "Action line not ended");
    buf.append(chunk, static_cast<size_t>(n));
  }
}

// What the caller sends: {"action": ..., "plan": the digest of the plan the
// user confirmed, "confirm": the typed text or null}. Nothing else is
// accepted, in the line or in the action (a system cleanup's action also
// brings the user's "exclusions" and "log_retention_days").
struct Sent {
  actions::Action action;
  core::json action_value;
  core::json confirmed;
  std::optional<std::string> confirm;
};

core::AppResult<Sent> read_sent(std::string_view line) {
  auto parsed = core::json_io::parse(line);
  if (!parsed) return bad_input(parsed.error().message);
  const core::json& v = *parsed;
  if (!v.is_object()) return bad_input("The request is not an object");
  auto p = v.find("plan");
  if (p == v.end() || p->is_null()) return bad_input("The plan to run was not confirmed. Review it again.");
  for (const auto& [key, value] : v.items())
    if (key != "action" && key != "plan" && key != "confirm")
      return bad_input(fmt::format("Unknown member \"{}\" in the request", core::util::repair_utf8(key)));
  auto a = v.find("action");
  if (a == v.end()) return bad_input("No action given");
  if (!a->is_object()) return bad_input("The action is not an object");
  auto action = actions::Action::deserialize(*a);
  if (!action) return bad_input(action.error().message);
  const core::json known = action->to_value();
  const bool cleanup = std::holds_alternative<actions::CleanupSystem>(*action);
  for (const auto& [key, value] : a->items())
    if (!known.contains(key) && !(cleanup && (key == "exclusions" || key == "log_retention_days")))
      return bad_input(fmt::format("Unknown member \"{}\" in the action", core::util::repair_utf8(key)));
  auto confirmed = actions::exec::read_digest(*p);
  if (!confirmed) return bad_input(confirmed.error().message);
  std::optional<std::string> confirm;
  if (auto c = v.find("confirm"); c != v.end() && !c->is_null()) {
    if (!c->is_string()) return bad_input("The confirmation is not text");
    confirm = c->get<std::string>();
  }
  return Sent{std::move(*action), *a, std::move(*confirmed), std::move(confirm)};
}

// Watches the rest of standard input for "CANCEL" until it closes.
void read_cancel(int fd, std::string pending, ProtocolSink* sink) {
  char chunk[4096];
  for (;;) {
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string_view line(pending.data(), nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line == "CANCEL") sink->cancel();
    }
    if (pending.size() > 4096) pending.clear();
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(chunk, static_cast<size_t>(n));
  }
}

[[noreturn]] void run(int in, int out) {
  ProtocolSink sink(out);
  std::string rest;
  auto line = read_first_line(in, rest);
  if (!line) finish_error(sink, line.error());
  if (!core::util::is_valid_utf8(*line)) finish_error(sink, bad_input("Action line is not UTF-8"));
  auto sent = read_sent(*line);
  if (!sent) finish_error(sink, sent.error());
  const actions::Action& action = sent->action;
  if (std::holds_alternative<actions::CleanupSystem>(action)) {
    auto given = cleanup::run_settings_from_line(sent->action_value);
    if (!given) finish_error(sink, core::AppError::invalid(given.error().message));
    cleanup::use_run_settings(std::move(*given));
  }
  auto plan = actions::plan::plan(action);
  if (!plan) finish_error(sink, plan.error());
  if (!plan->privileged)
    finish_error(sink, core::AppError::make(core::ErrorCode::Protected,
                                            "This action does not need administrator rights"));
  // What runs is what the user confirmed: the plan made here as root must
  // be the one the user was shown, and its phrase must have been typed.
  if (auto same = actions::exec::check_confirmed(sent->confirmed, actions::exec::plan_digest(action, *plan)); !same)
    finish_error(sink, same.error());
  if (plan->confirm_phrase && !actions::exec::confirmation_matches(*plan->confirm_phrase, sent->confirm))
    finish_error(sink, core::AppError::make(core::ErrorCode::InvalidInput,
                                            fmt::format("Type '{}' to confirm this operation", *plan->confirm_phrase)));

  std::thread(read_cancel, in, std::move(rest), &sink).detach();
  sink.progress(0.0, "Running as administrator");
  if (plan->cancellable) sink.set_cancellable(true);
  core::AppResult<core::store::Outcome> outcome = core::AppError::make(core::ErrorCode::Internal, "no run");
  try {
    outcome = actions::exec::run_local(action, *plan, sink);
  } catch (const std::exception& e) {
    outcome = core::AppError::make(core::ErrorCode::Internal, fmt::format("helper failed: {}", e.what()));
  } catch (...) {
    outcome = core::AppError::make(core::ErrorCode::Internal, "helper failed");
  }
  if (!outcome) finish_error(sink, outcome.error());
  std::string text;
  try {
    text = core::json_io::dump_compact(outcome->serialize_ordered());
  } catch (const std::exception& e) {
    finish_error(sink, core::AppError::from_json(e.what()));
  }
  sink.write_line("@@R " + text);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1) != 0) refuse("zorq-helper: cannot set PATH\n", 1);
  if (argc >= 2 && !core::util::is_valid_utf8(argv[1])) refuse("zorq-helper: argument is not text\n", 1);
  if (argc < 2 || std::string_view(argv[1]) != "exec") refuse(kUsage, 2);
  if (::geteuid() != 0) refuse(kNotRoot, 3);
  auto uid = caller_uid();
  if (!uid || !core::util::act_for_account(*uid)) refuse(kNotRoot, 3);

  drop_own_variables();
  actions::plan::keep_simulations_in_memory();
  ::signal(SIGPIPE, SIG_IGN);
  int out = set_aside(1, O_WRONLY);
  int in = set_aside(0, O_RDONLY);
  if (out < 0 || in < 0) refuse(fmt::format("zorq-helper: {}\n", std::strerror(errno)), 1);
  run(in, out);
}
