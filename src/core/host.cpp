/*
 * Answers questions about a machine through the replaceable parts of a Host: paths are placed
 * under its root, tools go through its runner and transfers through its fetcher. A given
 * environment or account takes the place of the process's own. The run variants differ in the
 * options they fill in before calling the same runner; run_checked builds on run, and run_json on
 * run_checked. Values kept between asks sit in a locked store, found by type and root.
 */
#include "core/host.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/util/folders.hpp"
#include "core/util/text.hpp"

extern char** environ;

namespace core {
namespace fs = std::filesystem;

fs::path Host::path(std::string_view system_path) const {
  // Normalising an absolute path drops every ".." that would pass "/".
  fs::path p = (fs::path("/") / fs::path(system_path)).lexically_normal();
  if (root.empty() || root == "/") return p;
  // The normalised path is absolute, and joining an absolute path would discard the root, hence
  // relative_path. With root "/tmp/m", "/proc/../../etc/x" becomes "/etc/x" and then
  // "/tmp/m/etc/x".
  return root / p.relative_path();
}

std::string Host::system_path(const fs::path& under_root) const {
  if (root.empty() || root == "/") return under_root.string();
  const fs::path rel = under_root.lexically_relative(root);
  // A path outside the root comes back unchanged: the relative form is empty when the two cannot
  // be related and starts with ".." when it leaves the root. The empty test must come first, as an
  // empty path has no first element to read.
  if (rel.empty() || *rel.begin() == "..") return under_root.string();
  // The root itself gives ".", which normalising turns into "/".
  return (fs::path("/") / rel).lexically_normal().string();
}

AppResult<exec::CommandOutput> Host::run(std::string_view program, const std::vector<std::string>& args,
                                         std::chrono::nanoseconds timeout, const exec::RunOptions& options) const {
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_input(std::string_view program, const std::vector<std::string>& args,
                                               std::string_view input, std::chrono::nanoseconds timeout) const {
  exec::RunOptions options;
  options.input = input;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_capped(std::string_view program, const std::vector<std::string>& args,
                                                std::chrono::nanoseconds timeout, size_t max_stdout) const {
  exec::RunOptions options;
  options.max_stdout = max_stdout;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_chunked(std::string_view program, const std::vector<std::string>& args,
                                                 std::chrono::nanoseconds timeout,
                                                 const exec::ChunkCallback& on_stdout) const {
  exec::RunOptions options;
  options.on_chunk = on_stdout;
  return runner(program, args, timeout, options);
}

AppResult<exec::CommandOutput> Host::run_streaming(std::string_view program, const std::vector<std::string>& args,
                                                   const exec::EnvPairs& env, const exec::LineCallback& on_line,
                                                   const exec::CancelTest& cancelled, bool cancellable,
                                                   const std::optional<std::string>& workdir) const {
  exec::RunOptions options;
  options.streamed = true;
  options.on_line = on_line;
  options.env = env;
  options.workdir = workdir;
  // When the run is not cancellable the caller's test is dropped, so the runner never gets it.
  if (cancellable) options.cancelled = cancelled;
  return runner(program, args, std::chrono::nanoseconds::max(), options);
}

AppResult<std::string> Host::run_checked(std::string_view program, const std::vector<std::string>& args) const {
  auto r = run(program, args, std::chrono::seconds(30));
  // An error of the runner itself is passed on as it is; classify_failure sees only results with a
  // non-zero code.
  if (!r) return std::move(r).error();
  if (r->code == 0) return std::move(r->out);
  return exec::classify_failure(program, *r);
}

AppResult<json> Host::run_json(std::string_view program, const std::vector<std::string>& args) const {
  return exec::json_output(program, run_checked(program, args));
}

bool Host::has_tool(std::string_view name) const { return tool_lookup(name).has_value(); }

net::Reply Host::fetch(const net::Request& request) const { return fetcher(request); }

bool Host::can_fetch() const { return fetch_available(); }

std::optional<std::string> Host::env(std::string_view name) const {
  // A given environment replaces the process's own completely: a name it lacks counts as unset and
  // is not looked up with getenv.
  if (environment) {
    auto it = environment->find(name);
    if (it == environment->end()) return std::nullopt;
    return it->second;
  }
  // getenv needs a terminating NUL, which a string_view does not promise, hence the temporary
  // string. The answer is copied because it points into the process's environment.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> Host::env_text(std::string_view name) const {
  auto v = env(name);
  if (!v || !util::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

Host::Environment Host::env_all() const {
  if (environment) return *environment;
  Environment out;
  // `environ` itself may be null, as after clearenv; otherwise a null pointer ends the list.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // The first "=" ends the name, so "A=b=c" is A with the value "b=c".
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // The first of two entries by one name is the one getenv(3) answers.
    out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

uint32_t Host::user_id() const { return account ? account->uid : static_cast<uint32_t>(util::user_id()); }

std::string Host::user_name() const { return account ? account->name : util::current_user(); }

fs::path Host::home_dir() const { return account ? account->home : util::home_dir(); }

bool Host::as_root() const { return account ? account->uid == 0 : ::geteuid() == 0; }

bool Host::local() const { return root.empty() || root == "/"; }

// Holds one value per pair of type and root, with the type erased. Having the type in the key is
// what lets `keep` cast the void pointer back to its T.
class Host::Kept {
 public:
  std::shared_ptr<void> slot(std::type_index kind, const fs::path& root,
                             const std::function<std::shared_ptr<void>()>& make) {
    // The lock stays held while `make` runs, so two first askers cannot build the value twice. For
    // the same reason `make` must not ask this store for anything: the mutex is not recursive.
    std::lock_guard g(lock_);
    std::shared_ptr<void>& s = slots_[{kind, root}];
    // If `make` throws or returns null the slot stays empty, and the next ask tries again.
    if (!s) s = make();
    return s;
  }

 private:
  std::mutex lock_;
  std::map<std::pair<std::type_index, fs::path>, std::shared_ptr<void>> slots_;
};

std::shared_ptr<Host::Kept> Host::new_store() { return std::make_shared<Kept>(); }

std::shared_ptr<void> Host::kept_slot(std::type_index kind, const std::function<std::shared_ptr<void>()>& make) const {
  // The machine's own store is never freed: threads of the process may still
  // use what it holds while statics are destroyed.
  static Kept* const machine = new Kept;
  Kept& store = kept ? *kept : *machine;
  // An empty root means the same as "/", so both are filed under "/" and share their values.
  return store.slot(kind, root.empty() ? fs::path("/") : root, make);
}

const Host& host() {
  static const Host real;
  return real;
}

}  // namespace core
