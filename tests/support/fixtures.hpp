#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <time.h>

namespace zorq_test {

// A fresh private folder (mkdtemp under TMPDIR or /tmp).
std::filesystem::path make_temp_dir(const std::string& prefix);

// Removes its folder when it goes out of scope.
struct TempDir {
  std::filesystem::path path;
  TempDir() : path(make_temp_dir("zorq-t")) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Sets (or, given nullptr, unsets) an environment variable while it lives
// and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// TZ for the life of the object, applied to the C library's conversions
// (again once the old value is back).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_("TZ", tz) { ::tzset(); }

 private:
  struct Apply {
    ~Apply() { ::tzset(); }
  } apply_;  // destroyed last, once env_ has put the old TZ back
  ScopedEnv env_;
};

void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);

// Up to `most` - 1 characters drawn from `alphabet` (which may hold NULs):
// the random text fed to a reader to show it never crashes.
template <class Rng>
std::string random_text(Rng& rng, std::string_view alphabet, size_t most) {
  std::string text;
  const size_t n = rng() % most;
  for (size_t k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
  return text;
}
std::filesystem::path fixture(const std::string& rel);

// The fixtures folder and the built program of this build tree.
std::filesystem::path fixtures_root();
std::string program();
// A built program (the application by default) where another user (nobody)
// can start it: the build's own when every folder above it lets others
// through, else a link or copy of it in a temporary folder that does (a
// clone under /root, mode 0700, does not).
std::string program_for_anyone(const std::string& built = program());
// A file of the tests folder beside the fixtures ("ns/run", "support/with-journal").
std::string tests_file(const std::string& rel);
// The window tests' probe and driver, the embedded front end's source folder
// and its public folder (defined in the window tests' program only).
std::string window_probe();
std::string window_driver();
std::string assets_source_dir();
std::string public_dir();

// Runs the built program with arguments and extra environment ("K=V"); no shell.
struct ProgramResult {
  int status = -1;
  std::string out, err;
};
ProgramResult run_program(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

// This process's environment with `set` ("K=V") in place of what it had under
// those names, less every variable whose "K=V" starts with one of `drop`.
std::vector<std::string> child_environment(const std::vector<std::string>& set,
                                           const std::vector<std::string>& drop = {});

// Starts the built program as `--agent` in child_environment(set, drop), its
// standard output thrown away; -1 when it could not start.
pid_t spawn_agent(const std::vector<std::string>& set, const std::vector<std::string>& drop = {});

// Asks `cond` every `pause` until it holds or `limit` has passed; true when
// it held.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                std::chrono::milliseconds pause = std::chrono::milliseconds(20));

// A user id that no process on the machine runs as now, nor any account or
// group names, for a test that runs a child as another user: a fixed one
// (nobody) may be running a daemon that shares its per-user limits.
uid_t unused_uid();

// True when a private mount namespace with a tmpfs over /usr/local/sbin can be
// made here (the fake tools of whole-program tests go there).
bool tool_namespace_available();

// A child process that takes an flock on `lock` and then stops itself; the
// constructor waits for the stop, so the lock is held from then on. pid is -1
// when that failed. The child is killed when this goes out of scope.
struct StoppedLockHolder {
  pid_t pid = -1;
  explicit StoppedLockHolder(const std::filesystem::path& lock);
  ~StoppedLockHolder();
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;
};

}  // namespace zorq_test

// Skips the test where no such namespace can be made, and fails it in CI,
// where the tests it guards must run.
#define ZORQ_NEED_TOOL_NAMESPACE()                                         \
  do {                                                                     \
    if (!::zorq_test::tool_namespace_available()) {                        \
      if (std::getenv("CI")) FAIL() << "no private mount namespace in CI"; \
      GTEST_SKIP() << "no private mount namespace here";                   \
    }                                                                      \
  } while (0)
