#pragma once
// The machine a reader looks at: the folder that stands for "/" (where /proc,
// /sys, /etc and /run are read), the runner of its tools, its HTTP transfers,
// its clocks, the session environment and the account that asks. The program reads through `host()`; a test hands in a Host
// over a fixture tree, with fake tools, transfers or a fake clock, and the
// reader cannot tell.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/exec.hpp"
#include "core/json_fwd.hpp"
#include "core/net/http.hpp"
#include "core/util/time.hpp"

namespace core {

struct Host {
  using Runner =
      std::function<AppResult<exec::CommandOutput>(std::string_view program, const std::vector<std::string>& args,
                                                   std::chrono::nanoseconds timeout, const exec::RunOptions& options)>;
  using ToolLookup = std::function<std::optional<std::string>(std::string_view name)>;
  using Clock = std::function<int64_t()>;
  using Fetcher = std::function<net::Reply(const net::Request&)>;
  using Check = std::function<bool()>;

  std::filesystem::path root = "/";
  // Runs a tool the way `exec::run` does with the options given; a bare name
  // is looked up in the tool folders, never PATH.
  Runner runner = [](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds timeout,
                     const exec::RunOptions& options) { return exec::run(program, args, timeout, options); };
  ToolLookup tool_lookup = [](std::string_view name) { return exec::find_program(name); };
  Clock wall_ms = [] { return util::now_ms_system(); };  // ms since 1970; can jump
  Clock mono_ms = [] { return util::now_ms_steady(); };  // for intervals
  // One HTTP transfer as `net::perform` makes it, and whether the client is
  // there to make one (`net::available`).
  Fetcher fetcher = [](const net::Request& request) { return net::perform(request); };
  Check fetch_available = [] { return net::available(); };

  // The environment the user's session gives its programs, name to value.
  // Absent: this process's own, as it was started.
  using Environment = std::map<std::string, std::string, std::less<>>;
  std::optional<Environment> environment{};
  // The account the answers are for ("you", "your home"). Absent: the one
  // this process acts for, as core/util/folders.hpp says.
  struct Account {
    uint32_t uid = 0;
    std::string name;
    std::filesystem::path home;
  };
  std::optional<Account> account{};

  // What readers learn of the machine and keep between asks (the update
  // counts, the summary, the live samples): one of each kind per root.
  // Copies of a Host share it. Absent: the store of the machine this process
  // runs on, `host()`'s. A test gives each machine a store of its own, so
  // what one machine's answers left is never another's answer, whatever the
  // order or the process.
  class Kept;
  std::shared_ptr<Kept> kept{};
  static std::shared_ptr<Kept> new_store();

  // An absolute system path ("/proc/meminfo") under the root. The path is
  // normalised first, so ".." in it never leads above the root, whatever a
  // reader appended from outside input.
  std::filesystem::path path(std::string_view system_path) const;
  // The other way: a path under the root as the machine itself names it, for
  // replies ("/var/crash/x.crash", not where a test keeps that machine).
  std::string system_path(const std::filesystem::path& under_root) const;

  AppResult<exec::CommandOutput> run(std::string_view program, const std::vector<std::string>& args,
                                     std::chrono::nanoseconds timeout, const exec::RunOptions& options = {}) const;
  // The runners of core/exec.hpp by the same names, through `runner`.
  AppResult<exec::CommandOutput> run_input(std::string_view program, const std::vector<std::string>& args,
                                           std::string_view input, std::chrono::nanoseconds timeout) const;
  AppResult<exec::CommandOutput> run_capped(std::string_view program, const std::vector<std::string>& args,
                                            std::chrono::nanoseconds timeout, size_t max_stdout) const;
  AppResult<exec::CommandOutput> run_chunked(std::string_view program, const std::vector<std::string>& args,
                                             std::chrono::nanoseconds timeout,
                                             const exec::ChunkCallback& on_stdout) const;
  AppResult<exec::CommandOutput> run_streaming(std::string_view program, const std::vector<std::string>& args,
                                               const exec::EnvPairs& env, const exec::LineCallback& on_line,
                                               const exec::CancelTest& cancelled, bool cancellable,
                                               const std::optional<std::string>& workdir = std::nullopt) const;
  // `run` with 30 s; a non-zero exit becomes the classified failure,
  // otherwise standard output (as `exec::run_checked`).
  AppResult<std::string> run_checked(std::string_view program, const std::vector<std::string>& args) const;
  // `run_checked`, then exactly one JSON value (as `exec::run_json`).
  AppResult<json> run_json(std::string_view program, const std::vector<std::string>& args) const;
  bool has_tool(std::string_view name) const;

  // A variable of the session environment, whatever its bytes; nothing when unset.
  std::optional<std::string> env(std::string_view name) const;
  // The same, only when it is valid UTF-8 (a reply can carry it).
  std::optional<std::string> env_text(std::string_view name) const;
  // Every variable, by name.
  Environment env_all() const;
  // The asking account's id, login name (may be empty) and home folder.
  uint32_t user_id() const;
  std::string user_name() const;
  std::filesystem::path home_dir() const;
  // Whether the program answers with root's rights: this process's effective
  // id (root in the helper, whoever it acts for), or the given account's.
  bool as_root() const;
  // Whether this is the machine the process runs on, so the process's own
  // view of it (its processors, its kernel, itself in the process table)
  // answers for it.
  bool local() const;
  net::Reply fetch(const net::Request& request) const;
  bool can_fetch() const;

  // This host's `T` for its root, made by `make` (a shared_ptr<T>) on first
  // use; it lives while the store does.
  template <class T, class Make>
  std::shared_ptr<T> keep(Make&& make) const {
    return std::static_pointer_cast<T>(kept_slot(typeid(T), [&]() -> std::shared_ptr<void> { return make(); }));
  }

 private:
  std::shared_ptr<void> kept_slot(std::type_index kind, const std::function<std::shared_ptr<void>()>& make) const;
};

// The machine this process runs on: root "/", the real tools and clocks.
const Host& host();

// Calls `F` with the arguments, after `h` when `F` takes a host first: how a
// table of handlers reaches the machine it is asked about.
template <auto F, class... A>
decltype(auto) with_host(const Host& h, A&&... a) {
  if constexpr (std::is_invocable_v<decltype(F), const Host&, A...>) return F(h, std::forward<A>(a)...);
  else return F(std::forward<A>(a)...);
}

}  // namespace core
