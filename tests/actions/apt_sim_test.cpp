// The APT change preview and the simulation cache: the parser on recorded
// apt-get output, the cache's memory bound, fingerprints, the file after a
// restart, two processes writing the file at once, threads and processes
// asking at once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/util/folders.hpp"
#include "modules/software/apt_sim.hpp"
#include "support/fixtures.hpp"
#include "support/host.hpp"

using actions::plan::AptPreview;
using actions::plan::preview_of;
using actions::plan::SimCache;
using actions::plan::SimOutput;

namespace {

SimOutput fixture_output(const std::string& name, int code = 0) {
  return {zorq_test::read_file(zorq_test::fixture("actions/apt/" + name)), "", code};
}

// A cache over a temporary file whose runner counts its runs.
struct Harness {
  zorq_test::TempDir dir;
  std::string fingerprint = "1-2-3";
  std::atomic<int> runs{0};
  bool fail = false;
  std::filesystem::path file() const { return dir.path / "cache" / "apt-sim.json"; }
  SimCache make() {
    return SimCache([this] { return file(); }, [this](const core::Host&) { return fingerprint; },
                    [this](const core::Host&, const std::vector<std::string>& args) -> std::optional<SimOutput> {
                      ++runs;
                      if (fail) return std::nullopt;
                      std::string joined;
                      for (const auto& a : args) joined += a + ";";
                      return SimOutput{"Inst " + joined + " (1 x [amd64])\n", "", 0};
                    });
  }
  nlohmann::json stored() const { return nlohmann::json::parse(zorq_test::read_file(file())); }
};

}  // namespace

// A simulation that gave no answer says why in the user's words: apt's lock
// with its holder (apt 2.x), the lock without one (older apt), apt's own
// error, or nothing at all.
TEST(AptPreview, FailuresSayWhyInTheUsersWords) {
  struct Case {
    std::optional<SimOutput> sim;
    const char* want;
  } cases[] = {
      {SimOutput{"",
                 "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n"
                 "N: Be aware that removing the lock file is not a solution and may break your system.\n"
                 "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process "
                 "using it?\n",
                 100},
       "The package manager is busy: held by unattended-upgr (pid 4242). Try again when it has finished."},
      {SimOutput{"", "E: Could not get lock /var/lib/dpkg/lock - open (11: Resource temporarily unavailable)\n", 100},
       "The package manager is busy: another program is using it. Try again when it has finished."},
      {SimOutput{"", "W: something\nE: Broken packages\n", 100},
       "The package manager could not check this change: Broken packages. Try again once that is resolved."},
      {SimOutput{"", "", 1},
       "The package manager could not check this change: apt-get ended with code 1. Try again once that is resolved."},
      {std::nullopt, "The package manager could not be asked what this change would do. Try again in a moment."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(simulation_failure(c.sim), c.want);
    EXPECT_EQ(preview_of(c.sim).failure, std::optional<std::string>(c.want));
  }
  EXPECT_EQ(preview_of(SimOutput{"Conf x (1)\n", "E: ignored\n", 0}).failure, std::nullopt);
}

TEST(AptPreview, ParsesRecordedOutput) {
  struct Case {
    const char* name;
    SimOutput sim;
    AptPreview want;
  } cases[] = {
      // A new package: apt prints its architecture in brackets, which does
      // not make it an upgrade.
      {"new install", fixture_output("install_hello.out"), {{"Install (1): hello"}, {}, {}, {}}},
      {"mixed",
       fixture_output("mixed.out"),
       {{"Install (3): libfoo1, , libbaz", "Upgrade (3): bash, base-files, libbar2", "Remove (2): gdm3, spaced"},
        {"gdm3", "spaced"},
        {"bash", "base-files", "libbar2"},
        {}}},
      // A purge prints "Purg" where a removal prints "Remv" (apt-get -s purge systemd, cut down).
      {"purge",
       fixture_output("purge_systemd.out"),
       {{"Upgrade (1): libsystemd-shared",
         "Remove (5): libnss-systemd, pkexec, systemd-timesyncd, systemd-sysv, systemd"},
        {"libnss-systemd", "pkexec", "systemd-timesyncd", "systemd-sysv", "systemd"},
        {"libsystemd-shared"},
        {}}},
      {"nothing to do",
       {"Reading package lists...\nConf x (1)\n", "", 0},
       {{"No package changes required"}, {}, {}, {}}},
      {"failure",
       {"", "  E: Unable to locate package nosuch\n", 100},
       {{"Simulation failed: E: Unable to locate package nosuch"},
        {},
        {},
        "The package manager could not check this change: Unable to locate package nosuch. Try again once that "
        "is resolved."}},
      // Names found: a failing exit code adds no line, and the answer is
      // still not one to build a plan on.
      {"failure with names",
       {"Remv a [1]\n", "E: x", 100},
       {{"Remove (1): a"},
        {"a"},
        {},
        "The package manager could not check this change: x. Try again once that is resolved."}},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_of(c.sim), c.want) << c.name;

  EXPECT_EQ(preview_of(std::nullopt).lines, std::vector<std::string>{"Simulation unavailable"});
  EXPECT_TRUE(preview_of(std::nullopt).failure);
  auto long_err = preview_of(SimOutput{"", std::string(700, 'e'), 1}).lines.at(0);
  EXPECT_EQ(long_err, "Simulation failed: " + std::string(600, 'e') + "…");
}

TEST(AptSimCache, RunsOncePerKeyAndKeysFollowArgumentOrder) {
  Harness h;
  auto cache = h.make();
  auto a = cache.simulate(core::host(), {"install", "a", "b"});
  auto b = cache.simulate(core::host(), {"install", "a", "b"});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(h.runs, 1);
  cache.simulate(core::host(), {"install", "b", "a"});
  EXPECT_EQ(h.runs, 2);
  auto file = h.stored();
  EXPECT_EQ(file.size(), 2u);
  EXPECT_EQ(file["1-2-3|install a b"], nlohmann::json::array({0, "Inst install;a;b; (1 x [amd64])\n", ""}));

  // After a restart the file answers without a run.
  auto again = h.make();
  EXPECT_EQ(again.simulate(core::host(), {"install", "b", "a"})->out, "Inst install;b;a; (1 x [amd64])\n");
  EXPECT_EQ(h.runs, 2);
  EXPECT_EQ(again.memory_entries(), 1u);
}

TEST(AptSimCache, NewFingerprintRunsAgainAndDropsOldEntries) {
  Harness h;
  auto cache = h.make();
  cache.simulate(core::host(), {"upgrade"});
  cache.simulate(core::host(), {"autoremove"});
  h.fingerprint = "1-9-3";  // the package lists changed
  cache.simulate(core::host(), {"upgrade"});
  EXPECT_EQ(h.runs, 3);
  auto file = h.stored();
  EXPECT_EQ(file.size(), 1u);
  EXPECT_TRUE(file.contains("1-9-3|upgrade"));
  // A fingerprint that merely begins with the current one is another one.
  h.fingerprint = "1-9";
  cache.simulate(core::host(), {"upgrade"});
  EXPECT_EQ(h.stored().size(), 1u);
}

TEST(AptSimCache, MemoryHoldsAtMostSixtyFiveEntries) {
  Harness h;
  auto cache = h.make();
  for (int i = 0; i < 64; ++i) cache.simulate(core::host(), {"install", "p" + std::to_string(i)});
  EXPECT_EQ(cache.memory_entries(), 64u);
  cache.simulate(core::host(), {"install", "p64"});
  EXPECT_EQ(cache.memory_entries(), 65u);
  cache.simulate(core::host(), {"install", "p65"});
  EXPECT_EQ(cache.memory_entries(), 1u);
  // The file keeps every entry of the current fingerprint.
  EXPECT_EQ(h.stored().size(), 66u);
  EXPECT_EQ(h.runs, 66);
}

TEST(AptSimCache, FailedRunCachesNothingAndCorruptFileIsSetAside) {
  Harness h;
  h.fail = true;
  auto cache = h.make();
  EXPECT_FALSE(cache.simulate(core::host(), {"upgrade"}));
  EXPECT_FALSE(cache.simulate(core::host(), {"upgrade"}));
  EXPECT_EQ(h.runs, 2);
  EXPECT_FALSE(std::filesystem::exists(h.file()));

  h.fail = false;
  zorq_test::write_file(h.file(), "{not json");
  auto fresh = h.make();
  ASSERT_TRUE(fresh.simulate(core::host(), {"upgrade"}));
  EXPECT_EQ(h.runs, 3);
  EXPECT_EQ(h.stored().size(), 1u);
  // A stored value of the wrong shape is no entry: it runs and replaces it.
  zorq_test::write_file(h.file(), R"({"1-2-3|clean": [0, "x"]})");
  auto other = h.make();
  EXPECT_EQ(other.simulate(core::host(), {"clean"})->out, "Inst clean; (1 x [amd64])\n");
  EXPECT_EQ(h.runs, 4);
}

TEST(AptSimCache, TwoProcessesWritingAtOnceKeepBothEntries) {
  Harness h;
  constexpr int kEach = 40;
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      auto cache = h.make();
      for (int i = 0; i < kEach; ++i)
        cache.simulate(core::host(), {"install", "p" + std::to_string(p) + "-" + std::to_string(i)});
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto file = h.stored();
  EXPECT_EQ(file.size(), 2u * kEach);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(file.contains("1-2-3|install p" + std::to_string(p) + "-" + std::to_string(i)));
}

// Each change that alters apt's answer alters the fingerprint, the status
// file replaced within one clock tick included; reading it changes nothing.
TEST(AptSimCache, FingerprintFollowsTheAptState) {
  namespace fs = std::filesystem;
  zorq_test::TempDir root;
  const fs::path r = root.path;
  const core::Host host{.root = r};
  EXPECT_EQ(actions::plan::apt_fingerprint(host), "0-0-0-0-0-0-0");
  fs::create_directories(r / "var/lib/apt/lists");
  fs::create_directories(r / "etc/apt/sources.list.d");
  fs::create_directories(r / "etc/apt/preferences.d");
  zorq_test::write_file(r / "var/lib/dpkg/status", "Package: a\n");
  const auto stamp = fs::last_write_time(r / "var/lib/dpkg/status");

  struct Change {
    const char* what;
    void (*make)(const fs::path& r, fs::file_time_type stamp);
  };
  const Change changes[] = {
      {"status replaced by a file of the same size and time",
       [](const fs::path& r, fs::file_time_type t) {
         zorq_test::write_file(r / "var/lib/dpkg/status-new", "Package: b\n");
         fs::last_write_time(r / "var/lib/dpkg/status-new", t);
         fs::rename(r / "var/lib/dpkg/status-new", r / "var/lib/dpkg/status");
       }},
      {"status grown",
       [](const fs::path& r, fs::file_time_type t) {
         zorq_test::write_file(r / "var/lib/dpkg/status", "Package: b\nStatus: x\n");
         fs::last_write_time(r / "var/lib/dpkg/status", t);
       }},
      {"a new list",
       [](const fs::path& r, fs::file_time_type) { zorq_test::write_file(r / "var/lib/apt/lists/x_Packages", "P"); }},
      {"marks written",
       [](const fs::path& r, fs::file_time_type) { zorq_test::write_file(r / "var/lib/apt/extended_states", "P"); }},
      {"a source added",
       [](const fs::path& r, fs::file_time_type) {
         zorq_test::write_file(r / "etc/apt/sources.list.d/x.list", "deb x");
       }},
      {"a pin added",
       [](const fs::path& r, fs::file_time_type) { zorq_test::write_file(r / "etc/apt/preferences.d/x", "P"); }},
  };
  for (const auto& c : changes) {
    // Folder times set well back, so a change within one clock tick of the
    // folder's creation still shows.
    for (const char* dir : {"var/lib/apt/lists", "etc/apt/sources.list.d", "etc/apt/preferences.d"})
      fs::last_write_time(r / dir, stamp - std::chrono::hours(1));
    const std::string before = actions::plan::apt_fingerprint(host);
    EXPECT_EQ(actions::plan::apt_fingerprint(host), before) << c.what;
    c.make(r, stamp);
    EXPECT_NE(actions::plan::apt_fingerprint(host), before) << c.what;
  }
}

// The process-wide cache serves every host asked about: one host's answer
// is never another's, whether the two differ in their root or in their
// apt-get, and a host asked again runs nothing.
TEST(AptSimCache, HostsInOneProcessKeepTheirOwnAnswers) {
  zorq_test::TempDir roots;
  std::map<std::string, core::Host> machines;  // one each: a machine asked again is the same machine
  auto host_of = [&](const std::string& tools, const std::string& root) -> const core::Host& {
    if (auto it = machines.find(tools + "/" + root); it != machines.end()) return it->second;
    const auto bin = roots.path / tools;
    if (!std::filesystem::exists(bin / "apt-get")) {
      zorq_test::write_file(bin / "apt-get", "#!/bin/sh\necho run >> '" + (bin / "runs").string() + "'\necho 'Inst " +
                                                 tools + " [1] (2 x [amd64])'\n");
      ::chmod((bin / "apt-get").c_str(), 0755);
    }
    std::filesystem::create_directories(roots.path / root);
    return machines.emplace(tools + "/" + root, zorq_test::tools_host({bin}, roots.path / root)).first->second;
  };
  auto runs = [&](const std::string& tools) {
    std::error_code ec;
    const auto log = roots.path / tools / "runs";
    return std::filesystem::exists(log, ec) ? zorq_test::read_file(log).size() / 4 : 0u;
  };
  struct Ask {
    const char* tools;
    const char* root;
    const char* want;
    size_t runs_after;
  } asks[] = {
      {"one", "a", "Inst one [1] (2 x [amd64])\n", 1},
      {"two", "a", "Inst two [1] (2 x [amd64])\n", 1},  // same root, another apt-get
      {"one", "b", "Inst one [1] (2 x [amd64])\n", 2},  // same apt-get, another root
      {"one", "a", "Inst one [1] (2 x [amd64])\n", 2},  // asked before: from memory
  };
  for (const auto& a : asks) {
    auto got = actions::plan::apt_simulate(host_of(a.tools, a.root), {"dist-upgrade"});
    ASSERT_TRUE(got) << a.tools << " " << a.root;
    EXPECT_EQ(got->out, a.want) << a.tools << " " << a.root;
    EXPECT_EQ(runs(a.tools), a.runs_after) << a.tools << " " << a.root;
  }
}

// A host whose apt-get notes each start and holds its run open until
// released, so a second run could not hide behind a finished first.
struct FakeAptGet {
  zorq_test::TempDir dir;
  std::filesystem::path bin = dir.path / "bin", starts = dir.path / "starts", release_file = dir.path / "release";
  // An empty root: its runs get no package cache options, whatever the machine keeps.
  core::Host host = zorq_test::tools_host({bin}, dir.path / "root");

  FakeAptGet() {
    std::filesystem::create_directories(bin);
    zorq_test::write_file(bin / "apt-get", "#!/bin/sh\necho \"$*\" >> '" + starts.string() + "'\ni=0\nwhile [ ! -e '" +
                                               release_file.string() +
                                               "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                               "echo 'Inst hello [1] (2 x [amd64])'\n");
    ::chmod((bin / "apt-get").c_str(), 0755);
  }
  std::string lines() const {
    std::error_code ec;
    if (!std::filesystem::exists(starts, ec)) return std::string();
    return zorq_test::read_file(starts);
  }
  void wait_started() const {
    for (int i = 0; i < 3000 && lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void release() const { zorq_test::write_file(release_file, ""); }
};

// Three threads asking one question at once (as the first alert check's
// callers do) start one apt-get and share its output.
TEST(AptSimCache, ConcurrentAsksShareOneRun) {
  FakeAptGet apt;
  // All three have asked before any of them looks at the cache.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  SimCache cache([] { return std::filesystem::path(); },
                 [&](const core::Host&) {
                   std::unique_lock lock(m);
                   ++arrived;
                   cv.notify_all();
                   cv.wait(lock, [&] { return arrived >= 3; });
                   return std::string("1-2-3");
                 },
                 actions::plan::run_apt_simulation);
  std::optional<SimOutput> got[3];
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&] { g = cache.simulate(apt.host, {"dist-upgrade"}); });
  apt.wait_started();
  apt.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(apt.lines(), "-s -q dist-upgrade\n");
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(g->code, 0);
    EXPECT_EQ(g->out, "Inst hello [1] (2 x [amd64])\n");
  }
  // Once done, the answer comes from memory.
  EXPECT_EQ(cache.simulate(apt.host, {"dist-upgrade"}), got[0]);
  EXPECT_EQ(apt.lines(), "-s -q dist-upgrade\n");
}

// The window and the agent started together: two caches over one file (as
// two processes have; their run locks exclude each other the same way) ask
// the same simulation while it runs. The second takes the first's stored
// result; a question of its own meanwhile is not held up.
TEST(AptSimCache, CachesSharingAFileShareOneRun) {
  FakeAptGet apt;
  const auto file = apt.dir.path / "cache" / "apt-sim.json";
  std::promise<void> second_looking;
  auto make = [&](std::function<void()> at_file) {
    return SimCache(
        [&file, at_file] {
          if (at_file) at_file();
          return file;
        },
        [](const core::Host&) { return std::string("1-2-3"); }, actions::plan::run_apt_simulation);
  };
  auto first = make({});
  auto second = make([&] { second_looking.set_value(); });
  std::optional<SimOutput> got[2];
  std::thread one([&] { got[0] = first.simulate(apt.host, {"dist-upgrade"}); });
  apt.wait_started();
  std::thread two([&] { got[1] = second.simulate(apt.host, {"dist-upgrade"}); });
  second_looking.get_future().wait();
  apt.release();
  one.join();
  two.join();
  EXPECT_EQ(apt.lines(), "-s -q dist-upgrade\n");
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(g->out, "Inst hello [1] (2 x [amd64])\n");
  }
  // Another key has a lock of its own (the release file stays: no wait).
  EXPECT_TRUE(make({}).simulate(apt.host, {"upgrade"}));
  EXPECT_EQ(apt.lines(), "-s -q dist-upgrade\n-s -q upgrade\n");
}

// A process that holds the run and neither finishes nor ends is waited for
// at most the bounded wait; one that dies lets the waiter run at once.
TEST(AptSimCache, StalledOrDeadHolderLeavesTheOtherToRun) {
  zorq_test::TempDir dir;
  const auto file = dir.path / "apt-sim.json";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SimCache cache([&file] { return file; }, [](const core::Host&) { return std::string("1-2-3"); },
                   [&ready](const core::Host&, const std::vector<std::string>&) -> std::optional<SimOutput> {
                     (void)!::write(ready[1], "x", 1);
                     for (;;) ::pause();
                   });
    cache.simulate(core::host(), {"dist-upgrade"});
    _exit(1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  for (int fd : ready) ::close(fd);

  std::atomic<int> runs{0};
  auto waiter = [&](std::chrono::milliseconds wait, int code, std::function<void()> at_file = {}) {
    return SimCache(
        [&file, at_file] {
          if (at_file) at_file();
          return file;
        },
        [](const core::Host&) { return std::string("1-2-3"); },
        [&runs, code](const core::Host&, const std::vector<std::string>&) -> std::optional<SimOutput> {
          ++runs;
          return SimOutput{"own", "", code};
        },
        wait);
  };
  // Another question is not held up by the stalled one.
  EXPECT_EQ(waiter(SimCache::kRunWait, 0).simulate(core::host(), {"upgrade"})->out, "own");
  EXPECT_EQ(runs, 1);
  // Stalled: the wait runs out and the waiter runs its own (failing, so
  // nothing is stored for the next).
  EXPECT_EQ(waiter(std::chrono::milliseconds(100), 1).simulate(core::host(), {"dist-upgrade"})->code, 1);
  EXPECT_EQ(runs, 2);
  // Dead: a waiter with the full wait runs once the holder is killed.
  std::promise<void> looking;
  auto patient = waiter(SimCache::kRunWait, 0, [&] { looking.set_value(); });
  std::optional<SimOutput> got;
  std::thread t([&] { got = patient.simulate(core::host(), {"dist-upgrade"}); });
  looking.get_future().wait();
  ::kill(holder, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(holder, &status, 0), holder);
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->out, "own");
  EXPECT_EQ(runs, 3);
}

// A host whose apt-cache notes each start and then runs `body` (a shell
// script's end, where {0} is the starts file and {1} the release file); the
// program's own package cache folder is emptied first.
struct FakeAptCache {
  zorq_test::TempDir dir;
  std::filesystem::path bin = dir.path / "bin", starts = dir.path / "starts", release = dir.path / "release";
  core::Host host = zorq_test::tools_host({bin}, dir.path / "root");

  explicit FakeAptCache(const char* body) {
    std::filesystem::create_directories(bin);
    zorq_test::write_file(bin / "apt-cache", "#!/bin/sh\necho x >> '" + starts.string() + "'" +
                                                 fmt::format(fmt::runtime(body), starts.string(), release.string()));
    ::chmod((bin / "apt-cache").c_str(), 0755);
    std::error_code ec;
    std::filesystem::remove_all(core::util::data_subdir("cache") / "apt", ec);
  }
  std::string lines() const {
    std::error_code e;
    return std::filesystem::exists(starts, e) ? zorq_test::read_file(starts) : std::string();
  }
  void release_all() const { zorq_test::write_file(release, ""); }
};

// Two processes finding apt's package cache missing at once (a host whose
// root keeps none): one builds it (a fake apt-cache that notes its start,
// writes the file it is pointed at and waits to be released) and the other
// takes it once built.
TEST(AptSimCache, ProcessesBuildThePackageCacheOnce) {
  FakeAptCache apt(R"sh(
for a; do case $a in Dir::Cache::pkgcache=*) : > "${{a#*=}}";; esac; done
i=0; while [ ! -e '{1}' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done
)sh");
  const core::Host& host = apt.host;
  auto lines = [&apt] { return apt.lines(); };
  auto ask = [&host] {
    pid_t pid = fork();
    if (pid == 0) _exit(actions::plan::apt_cache_options(host).size() == 4 ? 0 : 1);
    return pid;
  };
  const pid_t first = ask();
  ASSERT_GT(first, 0);
  for (int i = 0; i < 3000 && lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t second = ask();
  ASSERT_GT(second, 0);
  apt.release_all();
  for (pid_t pid : {first, second}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(lines(), "x\n");
}

// The window's background update count runs apt at idle priority, which on
// a busy machine may not get the processor for minutes. A question asked
// meanwhile at normal priority (a page the user opened) runs its own apt
// rather than waiting for the idle one: in the same cache, in another cache
// over the same file (another process), and for the package cache's build.
TEST(AptSimCache, NormalAskDoesNotWaitForAnIdleRun) {
  zorq_test::TempDir dir;
  const auto file = dir.path / "apt-sim.json";
  std::promise<void> idle_started, idle_release;
  std::shared_future<void> released = idle_release.get_future().share();
  auto runner = [&](const core::Host&, const std::vector<std::string>&) -> std::optional<SimOutput> {
    if (!core::process::idle_priority()) return SimOutput{"normal", "", 0};
    idle_started.set_value();
    released.wait();
    return SimOutput{"idle", "", 0};
  };
  auto make = [&] {
    return SimCache([&file] { return file; }, [](const core::Host&) { return std::string("1-2-3"); }, runner);
  };
  for (bool same_cache : {true, false}) {
    SCOPED_TRACE(same_cache ? "one cache" : "two caches over one file");
    std::error_code ec;
    std::filesystem::remove(file, ec);
    idle_started = {};
    idle_release = {};
    released = idle_release.get_future().share();
    auto first = make();
    auto second = make();
    std::optional<SimOutput> idle_got;
    std::thread idle(
        [&] { core::process::run_idle([&] { idle_got = first.simulate(core::host(), {"dist-upgrade"}); }); });
    idle_started.get_future().wait();
    auto normal = std::async(std::launch::async,
                             [&] { return (same_cache ? first : second).simulate(core::host(), {"dist-upgrade"}); });
    const bool answered = normal.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    idle_release.set_value();
    idle.join();
    ASSERT_TRUE(answered) << "the normal ask waited for the idle run";
    auto got = normal.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->out, "normal");
    ASSERT_TRUE(idle_got);
  }
}

TEST(AptSimCache, NormalAskDoesNotWaitForAnIdlePackageCacheBuild) {
  // The first build holds until released; a later one writes the file and ends.
  FakeAptCache apt(R"sh(
for a; do case $a in Dir::Cache::pkgcache=*) f="${{a#*=}}";; esac; done
if [ "$(wc -l < '{0}')" -eq 1 ]; then
  i=0; while [ ! -e '{1}' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done
fi
: > "$f"
)sh");
  const core::Host& host = apt.host;
  auto lines = [&apt] { return apt.lines(); };
  std::thread idle([&] { core::process::run_idle([&] { (void)actions::plan::apt_cache_options(host); }); });
  for (int i = 0; i < 3000 && lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto normal = std::async(std::launch::async, [&] { return actions::plan::apt_cache_options(host); });
  const bool answered = normal.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  apt.release_all();
  idle.join();
  ASSERT_TRUE(answered) << "the normal ask waited for the idle build";
  EXPECT_EQ(normal.get().size(), 4u);
  EXPECT_EQ(lines(), "x\nx\n");
}

TEST(AptSimMachine, RealSimulationOfHello) {
  // apt-get -s works offline; a machine that has hello installed plans no change.
  auto p = actions::plan::apt_preview(core::host(), {"install", "hello"});
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_TRUE(p.lines[0] == "Install (1): hello" || p.lines[0] == "No package changes required") << p.lines[0];
  EXPECT_TRUE(p.removed.empty());
  auto unknown = actions::plan::apt_preview(core::host(), {"install", "no-such-package-zorq"});
  EXPECT_TRUE(unknown.lines.at(0).starts_with("Simulation failed: E: Unable to locate package")) << unknown.lines[0];
}

TEST(AptSimMachine, OwnPackageCacheGivesTheToolsTheirOwnAnswers) {
  if (std::filesystem::exists("/var/cache/apt/pkgcache.bin")) {
    // The system keeps a cache of its own: the case runs again in a private
    // mount namespace where apt's cache folder is empty, as container images keep it.
    ASSERT_EQ(std::getenv("ZORQ_TEST_APT_CACHE_HIDDEN"), nullptr) << "the system's cache is still there";
    auto r = core::exec::run(zorq_test::tests_file("ns/run"),
                             {"--empty", "/var/cache/apt", "--", "/usr/bin/env", "ZORQ_TEST_APT_CACHE_HIDDEN=1",
                              std::filesystem::read_symlink("/proc/self/exe").string(),
                              "--gtest_filter=AptSimMachine.OwnPackageCacheGivesTheToolsTheirOwnAnswers"},
                             std::chrono::seconds(600));
    ASSERT_TRUE(r) << r.error().message;
    if (r->code == 77) GTEST_SKIP() << r->err;
    EXPECT_EQ(r->code, 0) << r->out << r->err;
    return;
  }
  // Built while another run may hold dpkg's lock (the next test case, apt itself).
  const std::vector<std::string> options = actions::plan::apt_cache_options(core::host());
  ASSERT_EQ(options.size(), 4u);
  const std::filesystem::path cache = options[1].substr(options[1].find('=') + 1);
  struct stat built {};
  ASSERT_EQ(::stat(cache.c_str(), &built), 0) << cache;
  // Current already: the second ask builds nothing.
  EXPECT_EQ(actions::plan::apt_cache_options(core::host()), options);
  struct stat again {};
  ASSERT_EQ(::stat(cache.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, built.st_ino);
  // A cleared cache folder is built again, not assumed.
  std::filesystem::remove(cache);
  EXPECT_EQ(actions::plan::apt_cache_options(core::host()), options);
  EXPECT_TRUE(std::filesystem::exists(cache));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"apt-cache", "policy", "--", "bash"},
        std::vector<std::string>{"apt-cache", "rdepends", "--installed", "--", "bash"},
        std::vector<std::string>{"apt-get", "-s", "-q", "install", "no-such-package-zorq"}}) {
    std::vector<std::string> with = options;
    with.insert(with.end(), args.begin() + 1, args.end());
    auto own = core::exec::run(args[0], with, std::chrono::seconds(120));
    auto plain =
        core::exec::run(args[0], std::vector<std::string>(args.begin() + 1, args.end()), std::chrono::seconds(120));
    ASSERT_TRUE(own && plain) << args[1];
    EXPECT_EQ(own->code, plain->code) << args[1];
    EXPECT_EQ(own->out, plain->out) << args[1];
    EXPECT_EQ(own->err, plain->err) << args[1];
  }
}
