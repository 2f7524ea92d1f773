// The process table over the fixture /proc tree, refreshed with an injected
// clock, and over this machine's /proc beside ps.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/envelope.hpp"
#include "core/exec.hpp"
#include "core/json_stream.hpp"
#include "modules/processes/listing.hpp"
#include "modules/processes/table.hpp"
#include "support/fixtures.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;

// A copy of the fixture tree the test may change between refreshes.
struct SnapTree {
  zorq_test::TempDir dir;
  SnapTree() {
    fs::copy(zorq_test::fixture("processes/tree"), dir.path,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  fs::path proc(uint32_t pid) const { return dir.path / "proc" / std::to_string(pid); }
};

// Fields 3.. of a stat line with the figures the tests move.
std::string snap_stat(uint32_t pid, const std::string& name, uint64_t utime, uint64_t start, uint64_t rss = 0,
                      uint32_t ppid = 1, uint32_t threads = 1) {
  return std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) + " 1 1 0 -1 4194560 100 0 0 0 " +
         std::to_string(utime) + " 0 0 0 20 0 " + std::to_string(threads) + " 0 " + std::to_string(start) +
         " 8192 " + std::to_string(rss) +
         " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 2 0 0 0 0 0\n";
}

std::map<uint32_t, json> snap_by_pid(const std::vector<json>& rows) {
  std::map<uint32_t, json> out;
  for (const auto& r : rows) out[r["pid"].get<uint32_t>()] = r;
  return out;
}

struct SnapClock {
  int64_t now = 1'700'000'100'000;  // 95 s after pid 1 started
  std::vector<int64_t> slept;
  std::function<void()> during_sleep;
};

processes::ProcessTable snap_table(const fs::path& root, SnapClock& clock) {
  processes::TableOptions o;
  o.host.root = root;
  o.host.wall_ms = o.host.mono_ms = [&clock] { return clock.now; };
  o.sleep = [&clock](std::chrono::milliseconds d) {
    clock.slept.push_back(d.count());
    clock.now += d.count();
    if (clock.during_sleep) clock.during_sleep();
  };
  o.cores = 4;
  o.ticks_per_second = 100;
  o.page_size = 4096;
  return processes::ProcessTable(o);
}

}  // namespace

TEST(ProcessSnapshot, FixtureRowsOfTheFirstSnapshot) {
  SnapTree tree;
  SnapClock clock;
  // Between the two refreshes of the first snapshot init runs 10 ticks and
  // reads 400 bytes: a first call already sees real rates.
  clock.during_sleep = [&] {
    write_file(tree.proc(1) / "stat", snap_stat(1, "init", 160, 500, 25, 0, 3));
    write_file(tree.proc(1) / "io", "read_bytes: 4400\nwrite_bytes: 2000\n");
  };
  auto table = snap_table(tree.dir.path, clock);
  auto rows = snap_by_pid(table.snapshot());
  EXPECT_EQ(clock.slept, (std::vector<int64_t>{200}));

  std::vector<uint32_t> pids;
  for (const auto& [pid, r] : rows) pids.push_back(pid);
  EXPECT_EQ(pids, (std::vector<uint32_t>{1, 2, 3, 10, 11, 12, 13, 14, 20, 21, 30}));

  const json& init = rows[1];
  EXPECT_DOUBLE_EQ(init["cpu_raw"].get<double>(), 50.0);  // 0.1 s of 0.2 s
  EXPECT_EQ(init["cpu"], 12.5);                            // over 4 CPUs
  EXPECT_DOUBLE_EQ(init["read_bps"].get<double>(), 2000.0);
  EXPECT_DOUBLE_EQ(init["write_bps"].get<double>(), 0.0);
  EXPECT_EQ(init["read_total"], 4400);
  EXPECT_EQ(init["mem"], 25 * 4096);
  EXPECT_EQ(init["mem_pct"], 10.0);  // of 1,024,000 bytes
  EXPECT_EQ(init["start"], 1700000005);
  EXPECT_EQ(init["run_time"], 95);
  EXPECT_EQ(init["threads"], 3);
  EXPECT_EQ(init["virt"], 8192);

  struct Case {
    uint32_t pid;
    const char* state;
    json ppid, nice, threads;
    const char* user;
    uint32_t uid;
    bool kernel_thread, zombie;
    json unit, exe;
    const char* name;
    const char* cmd;
  } cases[] = {
      {1, "S", 0, 0, 3, "root", 0, false, false, "init.scope", "/usr/lib/systemd/systemd", "init", "/sbin/init splash"},
      {2, "S", 0, 0, 1, "root", 0, true, false, nullptr, nullptr, "kthreadd", ""},
      {3, "I", 2, 0, 1, "root", 0, true, false, nullptr, nullptr, "kworker/0:1", ""},
      // The name holds ") S x": the fields are read after the last ")".
      {10, "R", 1, -5, 1, "ann", 1000, false, false, "app-gnome-firefox-1234.scope", "/usr/bin/curl", "a) S x",
       "curl https://[REDACTED]@example.com/x"},
      {11, "S", 1, 0, 1, "ann", 1000, false, false, nullptr, "/opt/bad/run", "bad\xef\xbf\xbd\xef\xbf\xbd",
       "bad\xef\xbf\xbd arg"},
      // A stat line cut after its tenth field: what it holds, nulls for the rest.
      {12, "R", 1, nullptr, nullptr, "root", 0, false, false, nullptr, nullptr, "cut", "cut"},
      {13, "Z", 10, 0, 1, "ann", 1000, true, true, nullptr, nullptr, "defunct", ""},
      {14, "S", 1, 0, 1, "", 4242, false, false, nullptr, nullptr, "noio", "noio"},
      {30, "S", 999, 0, 1, "root", 0, false, false, "cron.service", nullptr, "orphan", "orphan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    const json& r = rows[c.pid];
    EXPECT_EQ(r["state"], c.state);
    EXPECT_EQ(r["ppid"], c.ppid);
    EXPECT_EQ(r["nice"], c.nice);
    EXPECT_EQ(r["threads"], c.threads);
    EXPECT_EQ(r["user"], c.user);
    EXPECT_EQ(r["uid"], c.uid);
    EXPECT_EQ(r["kernel_thread"], c.kernel_thread);
    EXPECT_EQ(r["zombie"], c.zombie);
    EXPECT_EQ(r["unit"], c.unit);
    EXPECT_EQ(r["exe"], c.exe);
    EXPECT_EQ(r["name"], c.name);
    EXPECT_EQ(r["cmd"], c.cmd);
    EXPECT_EQ(r.size(), 24u);
  }
  EXPECT_EQ(rows[12]["cpu"], nullptr);  // no CPU times on the cut line
  EXPECT_EQ(rows[12]["mem"], 0);
  EXPECT_EQ(rows[14]["read_total"], 0);  // io cannot be read
  EXPECT_EQ(rows[10]["cpu"], 0.0);       // present at both refreshes, idle
}

TEST(ProcessSnapshot, LaterRefreshesMeasureFromThePreviousOne) {
  SnapTree tree;
  SnapClock clock;
  auto table = snap_table(tree.dir.path, clock);
  table.snapshot();

  // One second later.
  clock.now += 1000;
  write_file(tree.proc(1) / "stat", snap_stat(1, "init", 210, 500, 25, 0, 3));  // 60 ticks on top of 150
  write_file(tree.proc(1) / "io", "read_bytes: 5000\nwrite_bytes: 100\n");  // the write counter went down
  // Started after the previous refresh (uptime 10,000 ticks): all its work is new.
  write_file(tree.proc(40) / "stat", snap_stat(40, "new", 50, 10'050));
  write_file(tree.proc(40) / "io", "read_bytes: 3000\nwrite_bytes: 0\n");
  // Started before it but not seen then: nothing to measure from.
  write_file(tree.proc(41) / "stat", snap_stat(41, "unseen", 50, 9'000));
  // pid 10 now belongs to another process: a later start, another owner.
  write_file(tree.proc(10) / "stat", snap_stat(10, "curl2", 20, 10'020));
  write_file(tree.proc(10) / "status", "Uid:\t0\t0\t0\t0\n");
  write_file(tree.proc(10) / "cmdline", std::string("curl2\0", 6));
  fs::remove_all(tree.proc(20));

  auto second = table.snapshot();
  auto rows = snap_by_pid(second);
  EXPECT_EQ(clock.slept.size(), 1u);  // only the first snapshot waits
  EXPECT_DOUBLE_EQ(rows[1]["cpu_raw"].get<double>(), 60.0);
  EXPECT_EQ(rows[1]["cpu"], 15.0);
  EXPECT_DOUBLE_EQ(rows[1]["read_bps"].get<double>(), 1000.0);
  EXPECT_DOUBLE_EQ(rows[1]["write_bps"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(rows[40]["cpu_raw"].get<double>(), 50.0);
  EXPECT_DOUBLE_EQ(rows[40]["read_bps"].get<double>(), 3000.0);
  EXPECT_EQ(rows[41]["cpu"], 0.0);
  EXPECT_EQ(rows[10]["name"], "curl2");
  EXPECT_EQ(rows[10]["user"], "root");
  EXPECT_EQ(rows[10]["cmd"], "curl2");
  EXPECT_DOUBLE_EQ(rows[10]["cpu_raw"].get<double>(), 20.0);
  EXPECT_FALSE(rows.contains(20));

  // 300 ms later: the same rows, and the reference point stays where it was.
  clock.now += 300;
  write_file(tree.proc(1) / "stat", snap_stat(1, "init", 310, 500, 25, 0, 3));
  EXPECT_EQ(table.snapshot(), second);
  clock.now += 700;  // one second after the second refresh: 100 ticks
  EXPECT_DOUBLE_EQ(snap_by_pid(table.snapshot())[1]["cpu_raw"].get<double>(), 100.0);
}

TEST(ProcessSnapshot, TheUserMapIsReadAgainOnlyWhenPasswdChanges) {
  zorq_test::TempDir dir;
  fs::path passwd = dir.path / "etc/passwd";
  write_file(passwd, "ann:x:1000:1000::/h:/bin/sh\n");
  processes::CachedUserMap users(core::Host{.root = dir.path});
  EXPECT_EQ(users.get().at(1000), "ann");
  // Same size and the same modification time: the cached map stays.
  struct stat st {};
  ASSERT_EQ(::stat(passwd.c_str(), &st), 0);
  write_file(passwd, "bob:x:1000:1000::/h:/bin/sh\n");
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, passwd.c_str(), times, 0), 0);
  EXPECT_EQ(users.get().at(1000), "ann");
  write_file(passwd, "carol:x:1000:1000::/h:/bin/sh\n");
  EXPECT_EQ(users.get().at(1000), "carol");
  fs::remove(passwd);
  EXPECT_TRUE(users.get().empty());
}

// processes.list writes its rows one by one: the bytes of the reply the rows
// were assembled into, odd names, unknown figures and a zombie among them.
TEST(ProcessSnapshot, StreamedListIsTheTreeReplyByteForByte) {
  SnapTree tree;
  SnapClock clock;
  auto table = snap_table(tree.dir.path, clock);
  const processes::ProcessRows rows = table.sample();
  const std::vector<json> values = table.snapshot();  // the same refresh, reused
  ASSERT_EQ(values.size(), rows->size());
  for (int indent : {2, -1}) {
    std::string text;
    {
      core::json_stream::TextWriter w(text, indent);
      core::json_stream::write(w, processes::list_rows(rows));
    }
    json want = core::envelope::avail(core::envelope::Status::Available, "", processes::list_of(values)).value;
    want["collected_at"] = json::parse(text)["collected_at"];
    EXPECT_EQ(text, want.dump(indent, ' ', false, json::error_handler_t::replace));
    EXPECT_EQ(want["data"]["zombies"], 1);
  }
}

// This machine: a few hundred sleeping children, each row beside ps.
TEST(ProcessSnapshot, LiveRowsAgreeWithPs) {
  if (!core::exec::command_exists("ps")) GTEST_SKIP() << "ps is not installed";
  std::vector<pid_t> children;
  struct Reap {
    std::vector<pid_t>& pids;
    ~Reap() {
      for (pid_t p : pids) ::kill(p, SIGKILL);
      for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    }
  } reap{children};
  for (int i = 0; i < 300; ++i) {
    const char* argv[] = {"sleep", "3600", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    children.push_back(pid);
  }
  // Each child has become sleep (its exe) before it is compared.
  for (pid_t p : children) {
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      auto exe = fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).filename();
      if (exe == "sleep") break;
      ::usleep(1000);
    }
  }
  processes::ProcessTable table;
  auto rows = snap_by_pid(table.snapshot());
  std::string list;
  for (pid_t p : children) list += (list.empty() ? "" : ",") + std::to_string(p);
  auto ps = core::exec::run("ps", {"-o", "pid=,stat=,ppid=,ni=,nlwp=,user=,rss=", "-p", list}, std::chrono::seconds(30));
  ASSERT_TRUE(ps) << ps.error().text();
  std::istringstream in(ps->out);
  size_t compared = 0;
  uint32_t pid = 0;
  std::string stat, user;
  int64_t ppid = 0, ni = 0, nlwp = 0, rss = 0;
  while (in >> pid >> stat >> ppid >> ni >> nlwp >> user >> rss) {
    SCOPED_TRACE(pid);
    ASSERT_TRUE(rows.contains(pid));
    const json& r = rows[pid];
    EXPECT_EQ(r["state"], stat.substr(0, 1));
    EXPECT_EQ(r["ppid"], ppid);
    EXPECT_EQ(r["nice"], ni);
    EXPECT_EQ(r["threads"], nlwp);
    EXPECT_EQ(r["user"], user);
    EXPECT_EQ(r["mem"], rss * 1024);
    EXPECT_EQ(r["cmd"], "sleep 3600");
    EXPECT_EQ(r["kernel_thread"], false);
    ++compared;
  }
  EXPECT_EQ(compared, children.size());
  // Kernel threads, children of kthreadd, have no command line.
  for (const auto& [p, r] : rows)
    if (r["ppid"] == 2) {
      EXPECT_EQ(r["kernel_thread"], true) << r;
      EXPECT_EQ(r["cmd"], "") << r;
    }
}

// With many processes to describe, their units come from the members of
// each cgroup; a process the tree does not place once is read from its own
// file, and a tree that cannot be read whole (a threaded cgroup refuses to
// list members) or is large for the processes (its root tells how large, or
// the walk meets too many) is left for the files.
TEST(ProcessSnapshot, UnitsFromTheCgroupTreeOrEachProcessFile) {
  const std::string firefox = "user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-1234.scope";
  // The tree agrees with the fixture's cgroup files but for 21 (its file:
  // "0::/"), 12 (listed twice) and 20 (left out; its file names late.service).
  const std::map<std::string, std::string> groups = {
      {"", "2\n3\n11\n13\n"},
      {"init.scope", "1\n12\n"},
      {"system.slice", ""},
      {"system.slice/cron.service", "30\n"},
      {"system.slice/ssh.service", "21\n12\n"},
      {"user.slice", ""},
      {"user.slice/user-1000.slice", ""},
      {"user.slice/user-1000.slice/user@1000.service", ""},
      {"user.slice/user-1000.slice/user@1000.service/app.slice", ""},
      {firefox, "10\n"},
  };
  const json from_files = {{"1", "init.scope"},    {"10", "app-gnome-firefox-1234.scope"},
                           {"12", nullptr},        {"14", nullptr},
                           {"20", "late.service"}, {"21", nullptr},
                           {"30", "cron.service"}};
  json from_tree = from_files;
  from_tree["21"] = "ssh.service";
  struct Case {
    const char* name;
    const char* mount;  // where the hierarchy is, under sys/fs
    size_t from;        // cgroup_tree_from
    std::function<void(const fs::path&)> change;
    const json& units;
  } cases[] = {
      {"the tree", "cgroup", 1, nullptr, from_tree},
      {"beside the first version's controllers", "cgroup/unified", 1, nullptr, from_tree},
      {"fewer processes than the threshold", "cgroup", 12, nullptr, from_files},
      {"a threaded cgroup", "cgroup", 1,
       [](const fs::path& top) { fs::create_directories(top / "system.slice/ssh.service/worker/cgroup.procs"); },
       from_files},
      {"more cgroups than the walk may visit", "cgroup", 1,
       [](const fs::path& top) {
         for (int i = 0; i < 8; ++i) write_file(top / ("extra" + std::to_string(i)) / "cgroup.procs", "");
       },
       from_files},
      {"a root telling of too many cgroups", "cgroup", 1,
       [](const fs::path& top) { write_file(top / "cgroup.stat", "nr_descendants 16\nnr_dying_descendants 0\n"); },
       from_files},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapTree tree;
    write_file(tree.proc(20) / "cgroup", "0::/system.slice/late.service\n");
    const fs::path top = tree.dir.path / "sys/fs" / c.mount;
    for (const auto& [path, members] : groups) write_file(top / path / "cgroup.procs", members);
    write_file(top / "cgroup.stat", "nr_descendants 9\nnr_dying_descendants 3\n");
    if (c.change) c.change(top);
    SnapClock clock;
    processes::TableOptions o;
    o.host.root = tree.dir.path;
    o.host.wall_ms = o.host.mono_ms = [&clock] { return clock.now; };
    o.sleep = [&clock](std::chrono::milliseconds d) { clock.now += d.count(); };
    o.cgroup_tree_from = c.from;
    processes::ProcessTable table(o);
    auto rows = snap_by_pid(table.snapshot());
    json units = json::object();
    for (const auto& [pid, unit] : c.units.items()) units[pid] = rows[uint32_t(std::stoul(pid))]["unit"];
    EXPECT_EQ(units, c.units);
  }
}

// This machine, the first snapshot's two passes: the second reads stat and io
// through what the first kept open. A child that ends between them is gone,
// one started between them is read afresh, a command line longer than the
// reads it takes comes whole, and no descriptor outlives the snapshot.
TEST(ProcessSnapshot, FirstSnapshotFollowsProcessesEndingOrStartingBetweenItsPasses) {
  auto spawn = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  auto open_fds = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  auto stop = [](pid_t p) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  };
  // sleep adds up its arguments: 3,000 more of them make a long command line.
  std::vector<std::string> wordy_args = {"sleep", "3600"};
  wordy_args.insert(wordy_args.end(), 3000, "0");
  std::string wordy_cmd;
  for (const auto& a : wordy_args) wordy_cmd += (wordy_cmd.empty() ? "" : " ") + a;
  pid_t ending = spawn({"sleep", "3600"});
  pid_t wordy = spawn(wordy_args);
  // A child has become its program once its exe is no longer this test's
  // and its command line is set: the kernel switches the exe a moment before
  // it places the arguments, and in between the command line reads empty.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  auto await_exec = [&self](pid_t p) {
    const std::string proc = "/proc/" + std::to_string(p);
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      fs::path exe = fs::read_symlink(proc + "/exe", ec);
      if (!ec && exe != self) {
        char c = 0;
        int fd = ::open((proc + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? ::read(fd, &c, 1) : -1;
        if (fd >= 0) ::close(fd);
        if (n == 1) return;
      }
      ::usleep(1000);
    }
  };
  await_exec(ending);
  await_exec(wordy);
  pid_t started = 0;
  const size_t fds_before = open_fds();

  processes::TableOptions o;
  o.sleep = [&](std::chrono::milliseconds) {
    stop(ending);
    started = spawn({"sleep", "3601"});
    await_exec(started);
  };
  processes::ProcessTable table(o);
  auto rows = snap_by_pid(table.snapshot());
  EXPECT_EQ(open_fds(), fds_before);
  stop(started);
  stop(wordy);

  EXPECT_FALSE(rows.contains(ending));
  ASSERT_TRUE(rows.contains(started));
  EXPECT_EQ(rows[started]["cmd"], "sleep 3601");
  // Measured from its start (its exec may already have cost a tick on a busy
  // machine), never left unknown.
  ASSERT_TRUE(rows[started]["cpu"].is_number()) << rows[started].dump();
  EXPECT_GE(rows[started]["cpu"].get<double>(), 0.0);
  ASSERT_TRUE(rows.contains(wordy));
  EXPECT_EQ(rows[wordy]["cmd"], wordy_cmd);
  EXPECT_GT(rows[wordy]["mem"].get<uint64_t>(), 0u);
}
