// The program as a whole over a hostile data folder: FIFOs, links to other
// folders and to endless devices, huge files, a lock held by a stopped
// process and a full disk. Every front door answers or fails with a clear
// error within seconds, nothing outside the folders changes, and no secret
// planted in a damaged file reaches a log.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Forty characters with a long run of one letter, so that a search for "ZZZZ" finds even a
// fragment. The damaged files hold the first 30: the prefix and 26 letters.
const std::string kHdSecret = "ghp_" + std::string(36, 'Z');

// Runs argv under `timeout -s KILL <secs>` with stdout and stderr in files.
pid_t hd_spawn(std::vector<std::string> argv, const std::vector<std::string>& env, const fs::path& out,
               const fs::path& err, int secs = 20) {
  // The returned pid is that of `timeout`, not of the program. A program still running after the
  // limit shows up as status 137, which is 128 plus signal 9.
  argv.insert(argv.begin(), {"/usr/bin/timeout", "-s", "KILL", std::to_string(secs)});
  std::vector<std::string> envs = zorq_test::child_environment(env, {"ZORQ_LOG="});
  // These arrays point into the strings of argv and envs, so neither vector may change between
  // here and the spawn. Both arrays need the closing null pointer.
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : envs) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The files are opened in the child, and truncating them lets a later run reuse a name without
  // leaving old text behind. The paths may also name devices such as /dev/null or /dev/full.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, which is why argv starts with an absolute path. It returns
  // an error number instead of setting errno, so zero means success.
  int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Exit status (128 + signal when killed).
int hd_status(pid_t pid) {
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Makes a file that is huge in length but takes almost no disk space, because ftruncate leaves a
// hole. A tail is written at offset size, so the final length is size plus the tail's length.
void hd_sparse(const fs::path& p, off_t size, const std::string& tail = "") {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  if (!tail.empty()) { ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size), ssize_t(tail.size())); }
  ::close(fd);
}

// Sets both access and modification time, in whole seconds. A link gets the new time itself and
// its target stays as it was.
void hd_age(const fs::path& p, std::time_t secs_ago) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = std::time(nullptr) - secs_ago;
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Name, size and time of everything under a folder, links not followed.
std::map<std::string, std::string> hd_snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    // The mode includes the file type, so a file replaced by a link or folder shows as a change.
    // Contents are not read, but a write to one of the aged files would move its time by about 90
    // days.
    out[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                               std::to_string(st.st_mtim.tv_sec);
  }
  return out;
}

std::string hd_logs(const fs::path& data) {
  std::string all;
  std::error_code ec;
  // With the error code given, a logs folder that does not exist yet gives an empty result instead
  // of an exception. The polling below relies on this while the agent is still starting.
  for (const auto& e : fs::directory_iterator(data / "logs", ec))
    if (e.is_regular_file()) all += zorq_test::read_file(e.path());
  return all;
}

// Holds the folders of one test under a single temporary folder. "outside" is a sibling of config
// and data, so a change there means the program followed a link out of its own folders. Tests that
// want an undamaged start leave out build() and use just the paths and env().
struct HostileFolder {
  zorq_test::TempDir t;
  fs::path config() const { return t.path / "config"; }
  fs::path data() const { return t.path / "data"; }
  fs::path outside() const { return t.path / "outside"; }
  std::vector<std::string> env() const {
    return {"ZORQ_CONFIG_DIR=" + config().string(), "ZORQ_DATA_DIR=" + data().string(),
            "ZORQ_SCHEDULER_INTERVAL_MS=100", "HOME=" + (t.path / "home").string()};
  }

  // Fills the folders with the damage. It returns void because gtest's ASSERT macros require that,
  // and a failed ASSERT leaves this method but not the calling test, so the caller wraps it in
  // ASSERT_NO_FATAL_FAILURE.
  void build() {
    for (const auto& d : {config(), data() / "crash", data() / "history", outside() / "tmp-target",
                          outside() / "metrics-target", t.path / "home"})
      fs::create_directories(d);
    // A settings file cut short in the middle of a token.
    zorq_test::write_file(config() / "settings.json",
                          "{\n  \"theme\": \"dark\",\n  \"api_token\": \"" + kHdSecret.substr(0, 30));
    // A plain blocking open of a FIFO waits until the other end is opened too, and nobody opens it
    // here. Code that opens the lock without care would hang until `timeout` ends it.
    ASSERT_EQ(::mkfifo((data() / "agent.lock").c_str(), 0600), 0);
    std::string ids;
    // Ids 3000000 to 3002999, one a line. The agent is expected to name the first five and count
    // the other 2995.
    for (int i = 0; i < 3000; ++i) ids += std::to_string(3000000 + i) + "\n";
    zorq_test::write_file(data() / "running.marker", ids);
    // Crash records: one real, the others a FIFO, endless devices, a huge file.
    zorq_test::write_file(data() / "crash/crash-1.json", R"({"message": "m", "ts": "2026-01-01T00:00:00+00:00"})");
    ASSERT_EQ(::mkfifo((data() / "crash/crash-2.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", data() / "crash/crash-3.json");
    fs::create_symlink("/dev/urandom", data() / "crash/unclean-4.json");
    // Six GiB. The cast comes before the shift because the value does not fit in a 32-bit int.
    hd_sparse(data() / "crash/crash-5.json", off_t(6) << 30);
    // Histories: a FIFO for the audit log, an endless device and a huge file.
    ASSERT_EQ(::mkfifo((data() / "history/audit.jsonl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", data() / "history/operations.jsonl");
    // Five GiB of zero bytes followed by one record. The leading newline separates the record from
    // the zeros, so a reader that starts at the end can find a whole line without going through
    // the rest.
    hd_sparse(data() / "history/operations.1.jsonl", off_t(5) << 30, "\n{\"id\":\"last\"}\n");
    // Folders maintenance prunes, replaced by links to folders of old files.
    for (const char* n : {"tmp-target/old.json", "tmp-target/old", "metrics-target/old.json"}) {
      zorq_test::write_file(outside() / n, "keep me");
      // Files 90 days old are what a prune by age would remove if it went through the links below,
      // and the snapshot comparison would then fail.
      hd_age(outside() / n, 90 * 86400);
    }
    fs::create_directory_symlink(outside() / "tmp-target", data() / "tmp");
    fs::create_directory_symlink(outside() / "metrics-target", data() / "metrics");
  }
};

// One query and what became of it. Null args mean that no argument is put on the command line, and
// the -1 values keep a run that never started from looking like a success.
struct HdRun {
  HdRun(std::string n, json a) : name(std::move(n)), args(std::move(a)) {}
  std::string name;
  json args;
  pid_t pid = -1;
  int status = -1;
  std::string out, err;
};

}  // namespace

// Runs in three stages over one folder. First all queries run at once while a stopped process
// holds the settings lock; then the lock is released and a save must succeed; last the settings
// are damaged again and the agent starts, logs and is stopped. The later stages rely on what the
// earlier ones left on disk.
TEST(HostileData, EveryFrontDoorAnswersWithinSecondsAndNothingLeaks) {
  HostileFolder f;
  ASSERT_NO_FATAL_FAILURE(f.build());
  // Kept behind a pointer so that the lock can be released in the middle of the test.
  auto holder = std::make_unique<zorq_test::StoppedLockHolder>(f.config() / "settings.lock");
  const pid_t holder_pid = holder->pid;
  ASSERT_GT(holder_pid, 0);
  // Taken after build(), so that the planted files and their ages are part of the state to compare
  // with.
  const auto outside_before = hd_snapshot(f.outside());

  std::vector<HdRun> runs = {
      {"app.prefs", nullptr},         {"app.first_run", nullptr},   {"app.diagnostics", nullptr},
      {"app.maintenance", nullptr},   {"app.history", nullptr},     {"app.audit", nullptr},
      {"app.capabilities", nullptr},  {"app.save_prefs", {{"prefs", {{"theme", "light"}}}}},
      {"app.reset_prefs", nullptr},
  };
  // All queries are started before the first wait, so the time spent waiting for the lock overlaps
  // instead of adding up. Each gets its own output files, numbered by its index.
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    std::vector<std::string> argv = {zorq_test::program(), "--query", r.name};
    if (!r.args.is_null()) argv.push_back(r.args.dump());
    r.pid = hd_spawn(argv, f.env(), f.t.path / ("out" + std::to_string(i)), f.t.path / ("err" + std::to_string(i)));
    ASSERT_GT(r.pid, 0);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    r.status = hd_status(r.pid);
    r.out = zorq_test::read_file(f.t.path / ("out" + std::to_string(i)));
    r.err = zorq_test::read_file(f.t.path / ("err" + std::to_string(i)));
  }
  // A query that hung would have been ended by `timeout` (status 137);
  // those that wait for the held lock give up after its few seconds.
  const std::string lock = (f.config() / "settings.lock").string();
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name + "\nstdout: " + r.out + "\nstderr: " + r.err);
    EXPECT_NE(r.status, 137) << "killed by timeout";
    // These two change the settings and so need the held lock. They must fail with an error that
    // names the lock file, the holder's pid and its stopped state, while the readers must succeed
    // without a word on stderr.
    if (r.name == "app.save_prefs" || r.name == "app.reset_prefs") {
      EXPECT_EQ(r.status, 1);
      json e = json::parse(r.err);
      EXPECT_EQ(e["code"], "timeout");
      EXPECT_NE(e["message"].get<std::string>().find("lock file " + lock + " (held by process " +
                                                     std::to_string(holder_pid)),
                std::string::npos);
      EXPECT_NE(e["message"].get<std::string>().find("stopped)"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.err.empty());
    }
    EXPECT_EQ(r.out.find("ZZZZ"), std::string::npos);
  }
  // A failed query gives null here, and looking up a key in that null gives null again rather than
  // an exception. The status check above has already recorded the failure by then.
  auto reply = [&](const std::string& name) {
    for (const auto& r : runs)
      if (r.name == name && r.status == 0) return json::parse(r.out)["data"];
    return json();
  };
  EXPECT_EQ(reply("app.first_run")["previous_crash"], nullptr);
  // Of the five entries in the crash folder just crash-1.json can be read as a record; the FIFO,
  // the two device links and the 6 GiB file are left out.
  EXPECT_EQ(reply("app.diagnostics")["crash_reports"].size(), 1u);
  EXPECT_EQ(reply("app.history").size(), 1u) << "the newest line of the huge rotated file";
  EXPECT_TRUE(reply("app.maintenance")["removed"].empty());
  EXPECT_EQ(reply("app.prefs")["theme"], "system") << "the damaged file is not used";

  // The agent over the same folder, the lock free again: it sets the damaged
  // settings aside, records nothing, and stops on SIGTERM.
  holder.reset();
  // With the lock free a save goes through; the FIFO in place of the audit
  // log costs only its audit line.
  pid_t save = hd_spawn({zorq_test::program(), "--query", "app.save_prefs", R"({"prefs": {"theme": "light"}})"},
                        f.env(), f.t.path / "save.out", f.t.path / "save.err");
  ASSERT_EQ(hd_status(save), 0) << zorq_test::read_file(f.t.path / "save.err");
  EXPECT_EQ(json::parse(zorq_test::read_file(f.config() / "settings.json"))["theme"], "light");
  // The FIFO must still be there: the save may not replace it with a regular file.
  EXPECT_TRUE(fs::is_fifo(f.data() / "history/audit.jsonl"));
  // The save just above wrote a sound settings file, so the damage has to be put back for the
  // agent to find.
  zorq_test::write_file(f.config() / "settings.json",
                        "{\n  \"theme\": \"dark\",\n  \"api_token\": \"" + kHdSecret.substr(0, 30));
  pid_t agent = hd_spawn({zorq_test::program(), "--agent"}, f.env(), f.t.path / "agent.out", f.t.path / "agent.err");
  ASSERT_GT(agent, 0);
  // The signal waits for the startup line, so that it reaches an agent that is up and able to shut
  // down in order, not one still starting.
  ASSERT_TRUE(zorq_test::eventually(
      [&] { return hd_logs(f.data()).find("background start") != std::string::npos; }, 10000ms))
      << hd_logs(f.data());
  // `timeout` passes the signal on to the agent.
  ::kill(agent, SIGTERM);
  // Zero means the agent ended by itself after the signal. Had it ignored the signal, `timeout`
  // would have killed it and the status would be 137.
  EXPECT_EQ(hd_status(agent), 0) << zorq_test::read_file(f.t.path / "agent.err");
  const std::string logs = hd_logs(f.data());
  EXPECT_NE(logs.find("history recording is off in this process: cannot use " + (f.data() / "agent.lock").string() +
                      ": a FIFO, not a regular file"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("background start: recorder=false"), std::string::npos) << logs;
  // The cut file has 67 bytes: 2 in the first line and 19 in the second, newlines included, then
  // 46 in the third, which are 16 up to the opening quote and 30 of the token. The error is
  // therefore at column 47, just past the last character.
  EXPECT_NE(logs.find("corrupt " + (f.config() / "settings.json").string() + ": syntax error at line 3, column 47 (byte 67); kept as "),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("previous session did not shut down cleanly (process 3000000, 3000001, 3000002, 3000003, "
                      "3000004 and 2995 more)"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("clean shutdown"), std::string::npos) << logs;
  // Keeps the damage from flooding the log: the 3000 process ids written out in full would take
  // more than 21000 characters on one line.
  for (const auto& line : core::util::split_lines(logs)) EXPECT_LT(line.size(), 400u) << line;

  // Nothing outside changed and no part of the token reached a log.
  EXPECT_EQ(hd_snapshot(f.outside()), outside_before);
  // Two searches, because either part of the token could slip through alone: the letters catch a
  // fragment from the middle, the prefix catches a token whose rest was masked.
  EXPECT_EQ(logs.find("ZZZZ"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("ghp_"), std::string::npos) << logs;
  EXPECT_TRUE(fs::is_fifo(f.data() / "agent.lock"));
}

// Apart from the log file the folders are sound, so the exit can have no other cause among the
// planted ones. Status 1 also rules out a hang, which would give 137 after ten seconds.
TEST(HostileData, FifoInPlaceOfTodaysLogEndsTheAgentWithAClearError) {
  HostileFolder f;
  fs::create_directories(f.data() / "logs");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The log file is named by the UTC date. With local time the FIFO would have the wrong name for
  // part of the day in most time zones.
  gmtime_r(&now, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  const fs::path log = f.data() / "logs" / (std::string("agent.log.") + date);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  pid_t agent = hd_spawn({zorq_test::program(), "--agent"}, f.env(), f.t.path / "out", f.t.path / "err", 10);
  ASSERT_GT(agent, 0);
  EXPECT_EQ(hd_status(agent), 1);
  // The whole of stderr is compared, so an extra line fails the test as well.
  EXPECT_EQ(zorq_test::read_file(f.t.path / "err"),
            "zerlap-orvan: logging could not be set up: cannot open log file " + log.string() +
                ": a FIFO, not a regular file\n");
}

TEST(HostileData, ManyProcessesSavingDifferentKeysKeepEveryKey) {
  HostileFolder f;
  // Each patch sets a different top-level key. A process that wrote back settings read before
  // another one's save would drop that key, and the comparison below would show which.
  const std::vector<json> patches = {
      {{"theme", "dark"}},          {{"language", "pt-BR"}},         {{"monitor_interval_secs", 7}},
      {{"refresh_secs", 99}},       {{"log_retention_days", 40}},    {{"metrics_retention_days", 50}},
      {{"font_scale", 1.25}},       {{"api_port", 50001}},           {{"reduce_motion", true}},
      {{"high_contrast", true}},    {{"show_commands", false}},      {{"local_only", true}},
      {{"record_history", false}},  {{"first_run_done", true}},      {{"confirm_low_risk", false}},
      {{"thresholds", {{"disk_free_pct", 5.5}}}},
  };
  std::vector<pid_t> pids;
  // The processes are all started before any is waited for, since the saves have to compete for
  // the same file.
  for (size_t i = 0; i < patches.size(); ++i)
    pids.push_back(hd_spawn({zorq_test::program(), "--query", "app.save_prefs", json{{"prefs", patches[i]}}.dump()},
                            f.env(), f.t.path / ("out" + std::to_string(i)), f.t.path / ("err" + std::to_string(i))));
  for (size_t i = 0; i < pids.size(); ++i)
    EXPECT_EQ(hd_status(pids[i]), 0) << zorq_test::read_file(f.t.path / ("err" + std::to_string(i)));
  json saved = json::parse(zorq_test::read_file(f.config() / "settings.json"));
  // Values are compared whole, so "thresholds" must hold exactly the one entry given. 1.25 and 5.5
  // have exact binary forms and survive the trip through text unchanged.
  for (const auto& p : patches)
    for (auto& [k, v] : p.items()) EXPECT_EQ(saved[k], v) << k;
  // A temporary file left behind would mean that a save did not finish its cleanup.
  for (const auto& e : fs::directory_iterator(f.config())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(HostileData, ReplyThatCannotBeWrittenIsAFailure) {
  HostileFolder f;
  // /dev/full can be opened but fails each write with "no space left", so the query itself works
  // and just its reply cannot be delivered. The error has to arrive on stderr, which still goes to
  // a normal file.
  pid_t full = hd_spawn({zorq_test::program(), "--query", "app.capabilities"}, f.env(), "/dev/full",
                        f.t.path / "err");
  EXPECT_EQ(hd_status(full), 1);
  EXPECT_EQ(json::parse(zorq_test::read_file(f.t.path / "err"))["message"],
            "The reply could not be written to standard output: No space left on device");
}

// A full small disk, in a private mount namespace so that nothing real is
// mounted over. Runs in a child: the namespace is the child's alone.
TEST(HostileData, FullDiskChangesNothingAndSaysSo) {
  HostileFolder f;
  const fs::path disk = f.t.path / "disk";
  fs::create_directories(disk);
  int report[2];
  // Close-on-exec keeps the write end out of the programs the child starts, so the parent sees the
  // end of the pipe as soon as the child itself is gone.
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A gtest failure in a forked child would not reach the parent's results, so problems go through
  // the pipe as lines of text. The child leaves with _exit, which skips destructors and so keeps
  // it from removing the temporary folder the parent still uses.
  if (child == 0) {
    auto say = [&](const std::string& s) { (void)!::write(report[1], (s + "\n").data(), s.size() + 1); };
    // Mounts are made private before the tmpfs is added, because under shared propagation it could
    // appear outside the namespace too. Status 77 tells the parent that the setup was not
    // possible, as opposed to a failed check.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(77);
    const fs::path config = disk / "config", data = disk / "data";
    fs::create_directories(config);
    fs::create_directories(data / "history");
    const std::string settings = "{\n  \"theme\": \"light\"\n}";
    // The files have to be written before the disk is filled. The lock file is among them, so that
    // the queries get as far as the save itself.
    zorq_test::write_file(config / "settings.json", settings);
    zorq_test::write_file(config / "settings.json.bak", "older backup");
    zorq_test::write_file(config / "settings.lock", "");
    {
      int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
      std::string block(4096, 'x');
      // Writes until the disk refuses more, which at 256 KiB happens after at most 64 blocks.
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    std::vector<std::string> env = {"ZORQ_CONFIG_DIR=" + config.string(), "ZORQ_DATA_DIR=" + data.string(),
                                    "HOME=" + disk.string()};
    struct Q {
      std::string name, args;
    };
    for (const Q& q : {Q{"app.save_prefs", R"({"prefs": {"theme": "dark"}})"}, Q{"app.reset_prefs", ""}}) {
      std::vector<std::string> argv = {zorq_test::program(), "--query", q.name};
      if (!q.args.empty()) argv.push_back(q.args);
      // stderr goes to a file outside the small disk, as the message could not be stored on the
      // full one.
      pid_t p = hd_spawn(argv, env, "/dev/null", f.t.path / "err", 20);
      int status = hd_status(p);
      std::string err = zorq_test::read_file(f.t.path / "err");
      if (status != 1) say(q.name + ": status " + std::to_string(status));
      // The two queries run out of space at different files: a save fails on settings.json, while
      // a reset fails earlier, on the backup it makes first.
      if (err.find("Could not save " + (q.name == "app.save_prefs" ? config / "settings.json"
                                                                    : config / "settings.json.bak")
                                           .string() +
                   ": No space left on device (the disk is full)") == std::string::npos)
        say(q.name + ": unclear error " + err);
      if (zorq_test::read_file(config / "settings.json") != settings) say(q.name + ": settings.json changed");
      if (zorq_test::read_file(config / "settings.json.bak") != "older backup") say(q.name + ": backup changed");
      for (const auto& e : fs::directory_iterator(config))
        if (e.path().extension() == ".tmp") say(q.name + ": left " + e.path().string());
    }
    ::_exit(0);
  }
  ::close(report[1]);
  std::string problems;
  char buf[512];
  // The parent has closed its own write end, so read returns 0 once the child has ended. Reading
  // comes before waiting because a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) problems.append(buf, size_t(n));
  ::close(report[0]);
  int status = hd_status(child);
  // A developer's machine may lack the rights for this setup and skips the test; with CI set, the
  // same condition is a failure, so the test cannot drop out unnoticed.
  if (status == 77) {
    if (std::getenv("CI")) FAIL() << "no private mount namespace with a tmpfs could be made";
    GTEST_SKIP() << "no private mount namespace with a tmpfs could be made";
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(problems, "");
}

TEST(HostileData, AuditUserOfAnIdWithoutAccountIsEmptyWhateverTheEnvironmentSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an id without an account";
  HostileFolder f;
  // The program runs under an id that does not own this folder and must still create its config
  // and data folders inside.
  fs::permissions(f.t.path, fs::perms::all);
  // An id without an account entry; USER claims root.
  auto env = f.env();
  // A false claim on purpose: if the audit log took the name from the environment, the last check
  // would find "root".
  env.push_back("USER=root");
  std::vector<std::string> argv = zorq_test::as_account(zorq_test::unused_uid());
  argv.insert(argv.end(),
              {zorq_test::program_for_anyone(), "--query", "app.save_prefs", R"({"prefs": {"theme": "dark"}})"});
  pid_t p = hd_spawn(argv, env, f.t.path / "out", f.t.path / "err");
  ASSERT_EQ(hd_status(p), 0) << zorq_test::read_file(f.t.path / "err");
  // The whole file is parsed as one JSON value, which also requires that the save wrote exactly
  // one audit line; a second would make the parse throw.
  json line = json::parse(zorq_test::read_file(f.data() / "history/audit.jsonl"));
  EXPECT_EQ(line["event"], "preferences_changed");
  EXPECT_EQ(line["user"], "");
}
