#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/processes/readers.hpp"
#include "modules/processes/table.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;

// A stat line: name in parentheses, then fields 3.. with the figures a test
// sets; utime and stime are fields 14 and 15, threads 20, starttime 22.
std::string stat_line(uint32_t pid, const std::string& name, const std::string& state, uint32_t ppid,
                      uint64_t utime, uint64_t stime, int nice, uint64_t start_ticks, uint64_t vsize = 8192) {
  return std::to_string(pid) + " (" + name + ") " + state + " " + std::to_string(ppid) +
         " 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 " +
         std::to_string(nice) + " 3 0 " + std::to_string(start_ticks) + " " + std::to_string(vsize) +
         " 7 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 2 0 0 0 0 0\n";
}

struct FakeProc {
  fs::path root;
  void add(uint32_t pid, const std::string& stat, uint32_t uid, const std::string& cmdline, const char* exe,
           uint64_t rss_pages, const std::string& io = "", const std::string& cgroup = "0::/\n") {
    fs::path d = root / "proc" / std::to_string(pid);
    write_file(d / "stat", stat);
    write_file(d / "status", "Name:\tx\nUid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t0\t0\n");
    write_file(d / "statm", "100 " + std::to_string(rss_pages) + " 3 4 0 5 0\n");
    write_file(d / "cmdline", cmdline);
    write_file(d / "cgroup", cgroup);
    if (!io.empty()) write_file(d / "io", io);
    if (exe) fs::create_symlink(exe, d / "exe");
  }
};

}  // namespace

TEST(ProcessReaders, StatFieldsStateAndNice) {
  zorq_test::TempDir dir;
  const core::Host host{.root = dir.path};
  struct Case {
    std::string stat;
    std::optional<std::string> state;
    std::optional<int32_t> nice;
  } cases[] = {
      {stat_line(10, "a) S 99 (b", "R", 1, 0, 0, -5, 7), "R", -5},  // parsing starts after the last ")"
      {stat_line(11, "plain", "S", 1, 0, 0, 3, 7), "S", 3},
      {"12 (x) Z 1 1 1 0 -1 4194560 100\n", "Z", std::nullopt},  // cut after the 10th field
      {"13 no parenthesis S 1\n", std::nullopt, std::nullopt},
      // Only the name may hold bytes that are not UTF-8; the fields after it still read.
      {"14 (bad\xff) Z 1 1 1 0 -1 4 1 0 0 0 0 0 0 0 20 -2 1 0 7 1 1\n", "Z", -2},
      {"16 (a) \xff) x) T 1 1 1 0 -1 4 1 0 0 0 0 0 0 0 20 7 1 0 7 1 1\n", "T", 7},
      {"15 (x)\n", std::nullopt, std::nullopt},
  };
  uint32_t pid = 10;
  for (const auto& c : cases) {
    write_file(dir.path / "proc" / std::to_string(pid) / "stat", c.stat);
    EXPECT_EQ(processes::state_of(host, pid), c.state) << c.stat;
    EXPECT_EQ(processes::nice_of(host, pid), c.nice) << c.stat;
    ++pid;
  }
  // A "+3" field reads as 3; a "+-3" does not read.
  std::string plus = stat_line(20, "p", "S", 1, 0, 0, 0, 7);
  plus.replace(plus.find(" 20 0 3 0 "), 10, " 20 +3 3 0 ");
  write_file(dir.path / "proc/20/stat", plus);
  EXPECT_EQ(processes::nice_of(host, 20), 3);
  plus.replace(plus.find(" +3 "), 4, " +-3 ");
  write_file(dir.path / "proc/20/stat", plus);
  EXPECT_EQ(processes::nice_of(host, 20), std::nullopt);
  EXPECT_EQ(processes::state_of(host, 999), std::nullopt);
}

TEST(ProcessReaders, DescribePidNameOwnerAndRedactedCommand) {
  zorq_test::TempDir dir;
  const core::Host host{.root = dir.path};
  FakeProc procs{dir.path};
  procs.add(30, stat_line(30, "git", "S", 1, 0, 0, 0, 7), 1000,
            std::string("  git\0clone\0https://ann:s3cr3t@example.com/x.git\0\0", 49), nullptr, 0);
  write_file(dir.path / "proc/30/comm", "git\n");
  procs.add(31, stat_line(31, "kthreadd", "S", 0, 0, 0, 0, 7), 0, "", nullptr, 0);
  write_file(dir.path / "proc/31/comm", "kthreadd\n");
  procs.add(32, stat_line(32, "x", "S", 1, 0, 0, 0, 7), 4294967294u, std::string("a\xff\0b", 4), nullptr, 0);
  write_file(dir.path / "proc/32/comm", "bad\xff\n");  // not text: no name
  std::filesystem::create_directories(dir.path / "proc/33");  // gone but for its folder

  using processes::PidInfo;
  EXPECT_EQ(processes::describe_pid(host, 30),
            (PidInfo{"git", 1000, "git clone https://[REDACTED]@example.com/x.git"}));
  EXPECT_EQ(processes::describe_pid(host, 31), (PidInfo{"kthreadd", 0, ""}));
  EXPECT_EQ(processes::describe_pid(host, 32), (PidInfo{"", 4294967294u, "a\xef\xbf\xbd b"}));
  // Without a status file the owner is the folder's.
  EXPECT_EQ(processes::describe_pid(host, 33), (PidInfo{"", static_cast<uint32_t>(::geteuid()), ""}));
  for (uint32_t pid : {0u, 34u, 4294967295u}) EXPECT_EQ(processes::describe_pid(host, pid), std::nullopt) << pid;

  // Secrets given as separate words of a command line.
  const std::string line("sshpass\0-p\0hunter2\0deploy\0--token\0abc123secret\0", 47);
  procs.add(35, stat_line(35, "sshpass", "S", 1, 0, 0, 0, 7), 1000, line, nullptr, 0);
  EXPECT_EQ(processes::describe_pid(host, 35)->cmd, "sshpass -p [REDACTED] deploy --token [REDACTED]");

  struct Case {
    const char* status;
    std::optional<uint32_t> uid;
  } cases[] = {{"Name:\tx\nUid:\t1000\t0\t0\t0\n", 1000}, {"Uid:\n", std::nullopt},
               {"Uid:\t-1\t0\n", std::nullopt},             {"Name:\tx\n", std::nullopt},
               {"Uid:\t4294967296\n", std::nullopt},          {"Uids:\t5\nUid:\t6\n", 6u}};
  for (const auto& c : cases) EXPECT_EQ(processes::uid_from_status(c.status), c.uid) << c.status;
}

TEST(ProcessReaders, UnitFromTheUnifiedHierarchy) {
  struct Case {
    const char* text;
    std::optional<std::string> unit;
  } cases[] = {
      {"0::/system.slice/gdm.service/app.slice/app-gnome-firefox-1234.scope\n", "app-gnome-firefox-1234.scope"},
      {"0::/system.slice/cron.service\r\n", "cron.service"},
      {"0::/\n", std::nullopt},
      {"12:pids:/system.slice/cron.service\n1:name=systemd:/user.slice\n", std::nullopt},
      {"0::/user.slice/user-1000.slice\n0::/system.slice/late.service\n", std::nullopt},  // only the first 0:: line
  };
  for (const auto& c : cases) EXPECT_EQ(processes::unit_from_cgroup(c.text), c.unit) << c.text;
}

TEST(ProcessTable, UidNamesLaterLinesWin) {
  zorq_test::TempDir dir;
  write_file(dir.path / "etc/passwd", "root:x:0:0::/root:/bin/sh\nold:x:1000:1000\nnew:x:1000:1000::/h:/bin/sh\nshort:x\n");
  auto names = processes::uid_names(core::Host{.root = dir.path});
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "root");
  EXPECT_EQ(names[1000], "new");
  EXPECT_TRUE(processes::uid_names(core::Host{.root = dir.path / "nowhere"}).empty());
}

TEST(ProcessTable, SharedSnapshotSeesThisProcess) {
  auto rows = processes::snapshot(core::host());
  bool found = false;
  for (const auto& r : rows)
    if (r["pid"] == static_cast<uint32_t>(::getpid())) {
      found = true;
      EXPECT_GT(r["mem"].get<uint64_t>(), 0u);
      EXPECT_EQ(r["kernel_thread"], false);
    }
  EXPECT_TRUE(found);
}

// A host over another root is answered from that root's /proc and clock,
// never from the table of the machine the program runs on.
TEST(ProcessTable, SnapshotOfAHostReadsItsRoot) {
  zorq_test::TempDir dir;
  FakeProc fake{dir.path};
  fake.add(7, stat_line(7, "sshd", "S", 1, 5, 5, 0, 300), 0, std::string("sshd\0", 5), "/usr/sbin/sshd", 10);
  write_file(dir.path / "proc/stat", "btime 1000\n");
  core::Host host{.root = dir.path};
  host.wall_ms = [] { return int64_t{2'000'000}; };
  host.mono_ms = [] { return int64_t{5'000}; };
  const auto rows = processes::snapshot(host);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["pid"], 7);
  EXPECT_EQ(rows[0]["start"], 1003);  // btime + 300 ticks at 100 a second
  EXPECT_EQ(rows[0]["run_time"], 2000 - 1003);
}
