// The boot list, the crash traces and the application logs.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/walk.hpp"
#include "modules/fake_tools.hpp"
#include "modules/journal_machines.hpp"
#include "modules/logs/app_logs.hpp"
#include "modules/logs/boots.hpp"
#include "modules/logs/crashes.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// ---- boots

std::string lr_boot_list(int n) {
  // Rows run from the oldest boot to the newest. For n = 45 the indexes go from -44 to 0 and the
  // ids from ...01 to ...2d.
  json all = json::array();
  for (int i = 0; i < n; ++i) {
    // Thirty-two hex digits and the terminating zero. Numbering starts at i + 1, so no boot gets
    // an id of zeros alone.
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    // Times are in microseconds: each boot starts one second after the one before it and ends one
    // microsecond before the next begins, so no two overlap.
    all.push_back(json{{"index", i - (n - 1)},
                       {"boot_id", id},
                       {"first_entry", 1700000000000000 + i * 1000000},
                       {"last_entry", 1700000000999999 + i * 1000000}});
  }
  return all.dump();
}

TEST(LogsBoots, NewestThirtyComeFirst) {
  // The input is oldest first and longer than the limit, so index 0 in front and -29 at the back
  // show both that the order is turned round and that the oldest 15 rows are the ones dropped.
  auto boots = logs::newest_boots(lr_boot_list(45));
  ASSERT_EQ(boots.size(), 30u);
  EXPECT_EQ(boots.front()["index"], 0);
  EXPECT_EQ(boots.back()["index"], -29);
  EXPECT_EQ(logs::newest_boots(lr_boot_list(1)).size(), 1u);
  // Empty text, an object, a cut array, plain words and null each give an empty list; none of them
  // may throw.
  for (const char* bad : {"", "{}", "[1,", "not json", "null"}) EXPECT_TRUE(logs::newest_boots(bad).empty()) << bad;
  // Elements that are not objects are rows all the same.
  EXPECT_EQ(logs::newest_boots("[1,\"x\",null]").size(), 3u);
}

TEST(LogsBoots, CleanShutdownNeedsATargetAndAStopLine) {
  struct Case {
    const char* tail;
    bool want;
  };
  // One kind of line alone is not enough. The Graphical Interface row turns true once "System
  // Power Off" follows it, so the target itself need not be a shutdown one. The lower-case row
  // shows that matching respects case.
  const Case cases[] = {
      {"Reached target Power-Off.\nJournal stopped\n", true},
      {"Stopping x\nReached target System Reboot.\n", true},
      {"Reached target Shutdown.\nx\nShutting down.\n", true},
      {"Reached target Graphical Interface.\nSystem Power Off\n", true},
      {"Journal stopped\n", false},
      {"Reached target Graphical Interface.\n", false},
      {"reached target x\njournal stopped\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(logs::clean_shutdown(c.tail), c.want) << c.tail;
}

TEST(LogsBoots, EntryFieldsFollowTheRecord) {
  // Microseconds become whole milliseconds: 1700000000123456 gives 1700000000123. The value 1.5e15
  // is parsed as a floating-point number, and such a time is answered with null even though it has
  // no fraction.
  json e = logs::boot_entry(json::parse(R"({"index":-3,"boot_id":"ab","first_entry":1700000000123456,"last_entry":1.5e15})"), 7, true);
  EXPECT_EQ(e, json::parse(R"({"index":-3,"boot_id":"ab","first":1700000000123,"last":null,"errors":7,"clean_shutdown":true})"));
  // 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed one, so
  // the time is null. A boot_id that is not a string becomes empty text, and a missing index
  // becomes null.
  EXPECT_EQ(logs::boot_entry(json::parse(R"({"first_entry":18446744073709551615,"boot_id":5})"), 0, false),
            json::parse(R"({"index":null,"boot_id":"","first":null,"last":null,"errors":0,"clean_shutdown":false})"));
  // A row that is not an object still yields an entry; newest_boots lets such rows through, so
  // boot_entry has to accept them.
  EXPECT_EQ(logs::boot_entry(json(3), 0, false)["boot_id"], "");
  // Division rounds toward zero: -1999 gives -1, where rounding down would give -2.
  EXPECT_EQ(logs::boot_entry(json::parse(R"({"first_entry":-1999})"), 0, false)["first"], -1);
}

TEST(LogsBoots, EachBootGetsItsErrorCountAndShutdownRead) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::write_file(tools.dir.path / "boots.json", lr_boot_list(2));
  // Boot ...01 ended cleanly and logged three errors (one empty line);
  // ...02, the running one, logged none.
  const std::string dir = tools.dir.path.string();
  // The script joins its arguments into one string and the first matching pattern answers.
  // Whatever matches none, such as both reads for boot ...02, prints nothing and exits 0, which is
  // how that boot gets no errors and no shutdown marker.
  tools.add("journalctl",
            "case \"$*\" in\n"
            "  --list-boots*) cat '" + dir + "/boots.json' ;;\n"
            "  *00000001\\ -p\\ 3*) printf 'a\\n\\nc\\n' ;;\n"
            "  *00000001\\ -n\\ 30*) printf 'Reached target Power-Off.\\nJournal stopped\\n' ;;\n"
            "  *) ;;\n"
            "esac\n");
  json d = logs::boots(tools.host()).value["data"];
  // Row 0 is the newest boot, ...02, and row 1 is ...01: the reply has turned the listing's order
  // round.
  ASSERT_EQ(d["boots"].size(), 2u);
  EXPECT_EQ(d["current"], "00000000000000000000000000000002");
  EXPECT_EQ(d["boots"][0]["errors"], 0);
  EXPECT_EQ(d["boots"][0]["clean_shutdown"], false);
  // The script prints "a", an empty line and "c". Lines are counted whether or not they hold text,
  // so the result is 3, not 2.
  EXPECT_EQ(d["boots"][1]["errors"], 3);
  EXPECT_EQ(d["boots"][1]["clean_shutdown"], true);
  EXPECT_EQ(d["boots"][1]["first"], 1700000000000);
  // The error count must name the boot by its id and use these exact flags. The script's pattern
  // is looser, so the full command is checked here.
  EXPECT_NE(tools.calls().find("journalctl -b 00000000000000000000000000000001 -p 3 -q --no-pager -o cat"),
            std::string::npos);
  EXPECT_EQ(d["note"], "A boot without a clean shutdown marker usually means a crash, power loss or forced power-off.");
}

// Nothing listed is "no boots recorded" only where a journal was there to list
// them: journalctl lists nothing, exit 0, where there is none at all.
TEST(LogsBoots, NoJournalIsNoBootList) {
  const auto& machines = zorq_test::journal_machines();
  // The first two read nothing; a journal that lists no boot lists it with exit 0.
  const zorq_test::JournalMachine cases[] = {machines[0], machines[1], {"a journal listing no boot", "exit 0\n", true, ""}};
  for (const auto& m : cases) {
    zorq_test::OnJournalMachine on(m);
    json reply = logs::boots(on.host()).value;
    // A machine with no expected reason counts as available. Otherwise the status depends on
    // whether the journalctl program exists: present but unable to read gives unsupported, absent
    // gives missing_dependency.
    const std::string status = m.reason_has.empty() ? "available" : m.journalctl ? "unsupported" : "missing_dependency";
    EXPECT_EQ(reply["_availability"]["status"], status) << m.what;
    // For the available case reason_has is empty, and searching for empty text succeeds at
    // position 0, so this check holds there without a special branch.
    EXPECT_NE(reply["_availability"].value("reason", "").find(m.reason_has), std::string::npos) << m.what;
    EXPECT_EQ(reply["data"]["boots"], json::array()) << m.what;
    EXPECT_TRUE(reply["data"]["current"].is_null()) << m.what;
  }
}

TEST(LogsBoots, AFailedListingIsNoBootList) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  zorq_test::write_file(tools.dir.path / "boots.json", lr_boot_list(2));
  // The tool prints a complete, valid list and then exits with 1. The exit status must win over
  // the output, and the reason is put together from the code and the error text.
  tools.add("journalctl", "cat '" + (tools.dir.path / "boots.json").string() +
                              "'\necho 'Failed to determine boots: Bad message' >&2\nexit 1\n");
  json reply = logs::boots(tools.host()).value;
  EXPECT_EQ(reply["_availability"],
            json({{"status", "unsupported"}, {"reason", "journalctl exited with code 1: Failed to determine boots: Bad message"}}));
  EXPECT_EQ(reply["data"]["boots"], json::array());
}

// ---- crash reports

// What `read` prints, run in a child process as an account nothing else
// runs as when this is root (root reads every file); exit status 0 or the
// test fails.
template <class F>
std::string lr_as_nobody(F read) {
  // The 0 for a caller that is not root is never used as an account, since the child switches only
  // when it runs as root.
  const uid_t other = ::geteuid() == 0 ? zorq_test::unused_uid() : 0;
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Groups and group id are dropped before the user id, because once the process has given up
    // root it may no longer change them.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(other, other, other) != 0 ||
                             ::setresuid(other, other, other) != 0))
      ::_exit(2);
    std::string out = read();
    // A long reply can fill the pipe and block here until the parent reads, so the parent drains
    // the pipe before it waits for the child. Leaving through _exit keeps destructors and exit
    // handlers of the copied test process from running in the child.
    if (::write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // The loop ends when no write end is open any more. That is why the parent closes its own copy
  // first; with it open, read would wait for ever after the child had exited.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int st = 0;
  EXPECT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  return out;
}

// A folder tree nobody may walk into.
void lr_open_to_all(const fs::path& top, const fs::path& leaf) {
  // Goes upward from the leaf and includes top itself: for /t and /t/var/crash it changes crash,
  // var and t. The second stop condition ends the walk at the file system's root if top is not
  // above leaf.
  for (fs::path p = leaf; ; p = p.parent_path()) {
    ::chmod(p.c_str(), 0755);
    if (p == top || p == p.parent_path()) break;
  }
}


std::optional<std::vector<std::string>> lr_keys_in_pieces(const std::string& text, size_t piece) {
  logs::CrashKeyLines r;
  // The last piece may be shorter: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1. The piece
  // size must not be 0, or the loop would not advance. Empty text is never fed, so finish alone
  // answers for it.
  for (size_t i = 0; i < text.size(); i += piece) r.feed(std::string_view(text).substr(i, piece));
  return r.finish();
}

const std::vector<std::string> kLrFiveKeys = {
    "ProblemType: Crash", "Date: Mon Dec 14 10:00:01 2026", "ExecutablePath: /usr/bin/gnome-text-editor",
    "Signal: 11", "Package: gnome-text-editor 46.0-1"};

TEST(LogsCrashReports, KeyLinesInFileOrderWhateverThePieces) {
  const std::string report = zorq_test::read_file(zorq_test::fixture("logs/app.crash"));
  // Small sizes cut through key names and values. "ExecutablePath:" is 15 characters long, so 15
  // and 16 lie right at the length of that key and one past it.
  for (size_t piece : {1, 2, 3, 7, 15, 16, 64, 4096, 1 << 20}) {
    auto keys = lr_keys_in_pieces(report, piece);
    ASSERT_TRUE(keys) << piece;
    EXPECT_EQ(*keys, kLrFiveKeys) << piece;
  }
  struct Case {
    std::string text;
    // An empty list means readable text without key lines; no value means the bytes were not valid
    // text, and then key lines already found are given up too.
    std::optional<std::vector<std::string>> want;
  };
  // A last line without a newline counts, and a carriage return before the newline is removed. A
  // key must start its line in the exact case and may not be broken by a newline, while its value
  // has no length limit up to the 100000 characters tried here.
  const Case cases[] = {
      {"", std::vector<std::string>{}},
      {"Signal: 6", std::vector<std::string>{"Signal: 6"}},
      {"Date:\r\nx\n", std::vector<std::string>{"Date:"}},
      {"Date:", std::vector<std::string>{"Date:"}},
      {"Dat\ne:\nDate", std::vector<std::string>{}},
      {" Package: x\npackage: y\nPackage:" + std::string(100000, 'z') + "\n",
       std::vector<std::string>{"Package:" + std::string(100000, 'z')}},
      {"Package: caf\xc3\xa9\n", std::vector<std::string>{"Package: caf\xc3\xa9"}},
      // Not text anywhere, key line or not: no summary.
      {"Package: x\n CoreDump \xff\n", std::nullopt},
      {"Package: x\n\xc3", std::nullopt},
      {"Package: \xed\xa0\x80\n", std::nullopt},
  };
  // Pieces of 1 split the two bytes of the accented letter, so the reader has to carry a
  // half-finished character from one feed to the next. Pieces of 1000 spread the long line over
  // 101 feeds.
  for (const auto& c : cases)
    for (size_t piece : {1, 3, 1000}) EXPECT_EQ(lr_keys_in_pieces(c.text, piece), c.want) << c.text.substr(0, 40);
}

// A temporary root holding var/crash and sys/fs/pstore.
struct LrCrashRoot {
  zorq_test::TempDir root;
  // Built from root, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path crash = root.path / "var/crash";
  LrCrashRoot() {
    fs::create_directories(crash);
    fs::create_directories(root.path / "sys/fs/pstore");
  }
};

TEST(LogsCrashReports, OnlyDotCrashEntriesAreRowsAndUnreadableOnesHaveNoSummary) {
  LrCrashRoot r;
  fs::copy_file(zorq_test::fixture("logs/app.crash"), r.crash / "app.crash");
  zorq_test::write_file(r.crash / "app.upload", "x");
  zorq_test::write_file(r.crash / "app.uploaded", "x");
  // The name is nothing but the ending. std::filesystem sees no extension in ".crash", so a test
  // on path::extension would miss this row.
  zorq_test::write_file(r.crash / ".crash", "Signal: 9\n");
  zorq_test::write_file(r.crash / "bad.crash", "Package: x\n\xff\n");
  fs::create_directory(r.crash / "x.crash");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
  // this one carelessly would hang the test.
  ASSERT_EQ(::mkfifo((r.crash / "fifo.crash").c_str(), 0600), 0);
  ::utimensat(AT_FDCWD, (r.crash / "app.crash").c_str(),
              std::array<timespec, 2>{timespec{0, UTIME_OMIT}, timespec{1700000000, 0}}.data(), 0);

  json rows = logs::crash_reports(core::Host{.root = r.root.path});
  std::map<std::string, json> by_name;
  // Rows are looked up by file name, which leaves the test independent of the order in which the
  // folder is listed.
  for (auto& row : rows) by_name[fs::path(row["file"].get<std::string>()).filename()] = row;
  // app, .crash, bad, x and fifo. The folder and the FIFO count as rows because the name alone
  // decides; the two upload files are left out.
  ASSERT_EQ(by_name.size(), 5u) << rows.dump();
  const json& app = by_name["app.crash"];
  EXPECT_EQ(app["file"], "/var/crash/app.crash");  // as the machine names it, not where the test keeps it
  EXPECT_EQ(app["summary"], json(kLrFiveKeys));
  EXPECT_EQ(app["size"], fs::file_size(r.crash / "app.crash"));
  EXPECT_EQ(app["time"], 1700000000);
  EXPECT_EQ(by_name[".crash"]["summary"], json({"Signal: 9"}));
  EXPECT_TRUE(by_name["bad.crash"]["summary"].is_null());
  EXPECT_TRUE(by_name["x.crash"]["summary"].is_null());
  // A FIFO so named is neither read nor waited on.
  EXPECT_TRUE(by_name["fifo.crash"]["summary"].is_null());
  // A missing crash folder gives an empty array, not null or an error.
  EXPECT_EQ(logs::crash_reports(core::Host{.root = r.root.path / "nowhere"}), json::array());
}

TEST(LogsCrashReports, AReportOnlyRootMayReadHasSizeAndTimeButNoSummary) {
  LrCrashRoot r;
  // Opens each folder on the way, so that the child can list the report and only the file's own
  // mode keeps it from the content.
  lr_open_to_all(r.root.path, r.crash);
  zorq_test::write_file(r.crash / "root.crash", "Signal: 11\n");
  // Root reads any file: the child below reads as nobody; anyone else is
  // kept out by the mode alone.
  ::chmod((r.crash / "root.crash").c_str(), ::geteuid() == 0 ? 0600 : 0);
  std::string out = lr_as_nobody([&] { return logs::crash_reports(core::Host{.root = r.root.path}).dump(); });
  json rows = json::parse(out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["summary"].is_null());
  // "Signal: 11" and its newline are 11 bytes. Size and time come from the file's metadata, which
  // needs no right to read the file.
  EXPECT_EQ(rows[0]["size"], 11);
  EXPECT_GT(rows[0]["time"].get<int64_t>(), 0);
}

TEST(LogsCrashReports, AHugeReportIsReadForItsKeyLinesWithoutBeingHeld) {
  zorq_test::TempDir dir;
  const fs::path big = dir.path / "big.crash";
  {
    std::ofstream out(big, std::ios::binary);
    out << "ProblemType: Crash\nDate: Mon Dec 14 10:00:01 2026\nExecutablePath: /usr/bin/x\nSignal: 11\nCoreDump: base64\n";
    const std::string line = " " + std::string(75, 'A') + "\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) block += line;
    // Each line is 77 bytes, so a block is 315392 bytes and 952 of them are written, a little over
    // 300 MB, without the test itself holding that much.
    for (uint64_t written = 0; written < 300ull * 1000 * 1000; written += block.size()) out << block;
    // This key comes after the whole dump, so it is found only if the reader goes on to the end of
    // the file.
    out << "Package: x 1.0\n";
  }
  // ru_maxrss is a high-water mark that does not fall again. Taking it after the file is written
  // leaves the memory used for building the file out of the difference.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  core::util::UniqueFd fd(::open(big.c_str(), O_RDONLY | O_CLOEXEC));
  auto keys = logs::crash_key_lines(fd.get());
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, (std::vector<std::string>{"ProblemType: Crash", "Date: Mon Dec 14 10:00:01 2026",
                                             "ExecutablePath: /usr/bin/x", "Signal: 11", "Package: x 1.0"}));
  // Peak resident size in KiB: holding the report would add 300 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

TEST(LogsCrashes, GathersEveryPartAndKeepsKernelReadsInJournalOrder) {
  LrCrashRoot r;
  fs::copy_file(zorq_test::fixture("logs/app.crash"), r.crash / "app.crash");
  zorq_test::write_file(r.root.path / "sys/fs/pstore/dmesg-ramoops-0", "x");
  zorq_test::write_file(r.root.path / "sys/fs/pstore/dmesg-ramoops-1", "x");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // The same records answer every journalctl call, which is why the loop below expects the same
  // first message under both kernel keys.
  tools.prints("journalctl", zorq_test::read_file(zorq_test::fixture("logs/kernel-transport.jsonl")));
  tools.prints("coredumpctl", zorq_test::read_file(zorq_test::fixture("logs/coredumpctl-list.json")));

  json reply = logs::crashes(tools.host(r.root.path)).value;
  EXPECT_EQ(reply["_availability"], json({{"status", "available"}}));
  const json& d = reply["data"];
  EXPECT_EQ(d["apport_reports"].size(), 1u);
  EXPECT_EQ(d["coredumps"][0]["exe"], "/usr/bin/gnome-text-editor");
  for (const char* key : {"kernel_oops_panics", "oom_kills"}) {
    ASSERT_EQ(d[key].size(), 2u) << key;
    EXPECT_EQ(d[key][0]["transport"], "kernel");
    EXPECT_EQ(d[key][0]["message"], "Received SIGTERM from PID 12258 (with-journal).");
  }
  json pstore = d["pstore_panic_records"];
  // Directory order is not fixed, so the names are sorted before they are compared.
  std::sort(pstore.begin(), pstore.end());
  EXPECT_EQ(pstore, json({"dmesg-ramoops-0", "dmesg-ramoops-1"}));
  // Both kernel reads go by the kernel transport, beyond this boot.
  const std::string calls = tools.calls();
  // The search for oopses has no time limit, while the one for out-of-memory kills below goes back
  // 30 days.
  EXPECT_NE(calls.find("journalctl -q --no-pager -o json -n 50 -g Kernel panic|Oops|BUG:|general protection fault|"
                       "soft lockup|hard LOCKUP|Call Trace _TRANSPORT=kernel"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("journalctl -q --since -30d --no-pager -o json -n 50 -g Out of memory|oom-kill|Killed process "
                       "_TRANSPORT=kernel"),
            std::string::npos);
  // journalctl's -k flag also limits the search to the current boot, which would hide the crash
  // that ended the previous one.
  EXPECT_EQ(calls.find(" -k"), std::string::npos);
  EXPECT_NE(calls.find("coredumpctl list --json=short --no-pager -q"), std::string::npos);
}

// The kernel's oops and out-of-memory kills come from the journal: where it
// cannot be read they are unknown (null, with the reason), not none.
TEST(LogsCrashes, KernelPartsUnreadAreUnknownNotNone) {
  for (const auto& m : zorq_test::journal_machines()) {
    zorq_test::OnJournalMachine on(m);
    json reply = logs::crashes(on.host()).value;
    // Even with no journal the status is only partial, because the crash folder and pstore are
    // read from files and still give their answer.
    EXPECT_EQ(reply["_availability"]["status"], m.reason_has.empty() ? "available" : "partial") << m.what;
    const json& d = reply["data"];
    // What other sources hold is still read.
    EXPECT_EQ(d["apport_reports"], json::array()) << m.what;
    EXPECT_EQ(d["pstore_panic_records"], json::array()) << m.what;
    // Null on every one of these machines, also where the journal can be read, so this does not
    // depend on the journal's state.
    EXPECT_TRUE(d["coredumps"].is_null()) << m.what;
    if (m.reason_has.empty()) {
      EXPECT_EQ(d["kernel_oops_panics"], json::array()) << m.what;
      EXPECT_EQ(d["oom_kills"], json::array()) << m.what;
      continue;
    }
    const std::string reason = reply["_availability"].value("reason", "");
    EXPECT_NE(reason.find(m.reason_has), std::string::npos) << m.what << ": " << reason;
    EXPECT_TRUE(d["kernel_oops_panics"].is_null()) << m.what;
    EXPECT_TRUE(d["oom_kills"].is_null()) << m.what;
  }
}

// ---- application logs

struct LrHome {
  // Two separate trees: home is handed to the functions under test as the user's folder, while
  // root takes the place of "/" for system files.
  zorq_test::TempDir home, root;
  void file(const std::string& rel, size_t size, int64_t mtime, const fs::path& base) const {
    const fs::path p = base / rel;
    fs::create_directories(p.parent_path());
    zorq_test::write_file(p, std::string(size, 'x'));
    // The access time is left alone and the modification time set to a fixed second, since the
    // order of the rows depends on it.
    timespec t[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
  }
  void user(const std::string& rel, size_t size, int64_t mtime) const { file(rel, size, mtime, home.path); }
  void system(const std::string& rel, size_t size, int64_t mtime) const { file(rel, size, mtime, root.path); }
  std::string at_home(const std::string& rel) const { return (home.path / rel).string(); }
  core::Host host() const { return core::Host{.root = root.path}; }
};

TEST(LogsAppLogs, ListsLogFilesToDepthFourAndTheSystemFilesNewestFirst) {
  LrHome h;
  h.user(".cache/app/x.log", 5, 1700000300);
  // Depth is counted below .config: a, b, c and d.log make four. The e.log further down makes five
  // and must not be listed.
  h.user(".config/a/b/c/d.log", 6, 1700000200);
  h.user(".local/state/xsession-errors", 7, 1700000200);
  h.user(".local/share/xorg/Xorg.0.log", 8, 1700000100);
  h.user(".cache/.log", 1, 1600000000);
  h.user(".config/a/b/c/d/e.log", 9, 1700000400);
  // With the next two files: the ending must be exactly ".log" in lower case, and Documents is not
  // among the folders searched. All three are newer than most of the wanted rows, so a wrongly
  // listed one would show near the top.
  h.user(".cache/app/x.log.1", 9, 1700000400);
  h.user(".cache/app/x.LOG", 9, 1700000400);
  h.user("Documents/y.log", 9, 1700000400);
  // A folder with a matching name and a link to a listed file are both left out; only regular
  // files become rows.
  fs::create_directories(h.home.path / ".cache/logs.log");
  fs::create_symlink(h.at_home(".cache/app/x.log"), h.home.path / ".cache/y.log");
  h.user(".xsession-errors", 11, 1700000500);
  h.system("var/log/dpkg.log", 12, 1700000250);
  // A time of 0 ties with the row that has no "modified" at all, which tests that such a row sorts
  // as 0.
  h.system("var/log/alternatives.log", 13, 0);
  h.system("var/log/apt/history.log", 14, 1700000200);

  json rows = logs::app_log_rows(h.host(), h.home.path);
  json want = json::array({
      {{"path", h.at_home(".cache/app/x.log")}, {"size", 5}, {"modified", 1700000300}},
      {{"path", "/var/log/dpkg.log"}, {"size", 12}, {"modified", 1700000250}, {"readable", true}},
      // Equal times keep their gathering order: user folders in order, then system files.
      {{"path", h.at_home(".local/state/xsession-errors")}, {"size", 7}, {"modified", 1700000200}},
      {{"path", h.at_home(".config/a/b/c/d.log")}, {"size", 6}, {"modified", 1700000200}},
      {{"path", "/var/log/apt/history.log"}, {"size", 14}, {"modified", 1700000200}, {"readable", true}},
      {{"path", h.at_home(".local/share/xorg/Xorg.0.log")}, {"size", 8}, {"modified", 1700000100}},
      {{"path", h.at_home(".cache/.log")}, {"size", 1}, {"modified", 1600000000}},
      // No "modified": sorts as 0, in gathering order before the system files.
      {{"path", h.at_home(".xsession-errors")}, {"size", 11}},
      {{"path", "/var/log/alternatives.log"}, {"size", 13}, {"modified", 0}, {"readable", true}},
  });
  // Comparing whole arrays checks the order as well as the fields. User rows have no "readable"
  // field, and system rows show their path as seen from the host's root.
  EXPECT_EQ(rows, want) << rows.dump(1);
}

TEST(LogsAppLogs, ReadingGivesTheTailOfListedFilesOnly) {
  LrHome h;
  std::string big;
  while (big.size() < 250000) big += "0123456789abcdef\n";
  // Cuts the 17-byte lines off at exactly 250000 bytes.
  big.resize(250000);
  fs::create_directories(h.home.path / ".cache/a");
  zorq_test::write_file(h.home.path / ".cache/a/x.log", big);
  zorq_test::write_file(h.home.path / ".cache/a/small.log", "login ok password=hunter2\n\xff end");
  h.system("var/log/dpkg.log", 10, 1700000000);

  json reply = logs::read_app_log_at(h.host(), h.at_home(".cache/a/x.log"), h.home.path).value;
  EXPECT_EQ(reply["_availability"], json({{"status", "available"}}));
  EXPECT_EQ(reply["data"]["truncated"], true);
  // The last 200000 bytes are kept. 50000 is not a multiple of 17 (2941 lines end at 49997), so
  // the text starts three characters into a line: the cut is made by bytes, not moved to a line
  // start.
  EXPECT_EQ(reply["data"]["text"], big.substr(50000));
  EXPECT_EQ(reply["data"]["path"], h.at_home(".cache/a/x.log"));

  json small = logs::read_app_log_at(h.host(), h.at_home(".cache/a/small.log"), h.home.path).value["data"];
  EXPECT_EQ(small["truncated"], false);
  // The password's value is replaced, and the byte that is not valid UTF-8 becomes U+FFFD, so the
  // text can be put into JSON.
  EXPECT_EQ(small["text"], "login ok password=[REDACTED]\n\xef\xbf\xbd end");
  EXPECT_EQ(logs::read_app_log_at(h.host(), "/var/log/dpkg.log", h.home.path).value["data"]["text"],
            std::string(10, 'x'));

  struct Case {
    std::string path;
    const char* reason;  // null: the validator's message
  };
  // Two stages refuse a path. The validator rejects empty, relative, ".." and NUL-holding paths;
  // the rest must equal a listed path character for character, so a doubled or trailing slash
  // fails. The length 19 keeps the NUL and the x, which a plain C string would lose, leaving a
  // listed path.
  const Case cases[] = {
      {"", nullptr},
      {"relative.log", nullptr},
      {h.at_home(".cache/a/../a/x.log"), nullptr},
      {"/" + std::string(1 << 20, 'a'), "Only listed log files can be opened here"},
      {std::string(1 << 20, 'a'), nullptr},
      {"/etc/passwd", "Only listed log files can be opened here"},
      {h.home.path.string(), "Only listed log files can be opened here"},
      {"/proc/self/environ", "Only listed log files can be opened here"},
      {h.home.path.string() + "//.cache/a/x.log", "Only listed log files can be opened here"},
      {h.at_home(".cache/a/x.log") + "/", "Only listed log files can be opened here"},
      {std::string("/var/log/dpkg.log\0x", 19), nullptr},
  };
  for (const auto& c : cases) {
    json r = logs::read_app_log_at(h.host(), c.path, h.home.path).value;
    // The path is cut to 60 characters so that a failing megabyte-long case does not flood the
    // output.
    EXPECT_EQ(r["_availability"]["status"], "unsupported") << c.path.substr(0, 60);
    EXPECT_TRUE(r["data"].is_null());
    if (c.reason) EXPECT_EQ(r["_availability"]["reason"], c.reason);
    else EXPECT_TRUE(r["_availability"]["reason"].get<std::string>().starts_with("Invalid path: ")) << r.dump();
  }
}

TEST(LogsAppLogs, AListedFileSwappedForALinkOrAFifoIsNotFollowedOrWaitedOn) {
  LrHome h;
  h.user(".cache/a/x.log", 5, 1700000000);
  h.user(".cache/a/f.log", 5, 1700000000);
  zorq_test::write_file(h.home.path / "secret.txt", "private");
  const std::string x = h.at_home(".cache/a/x.log"), f = h.at_home(".cache/a/f.log");

  // Between the list and the read, as a same-user process could.
  std::vector<std::string> listed;
  for (auto& r : logs::app_log_rows(h.host(), h.home.path)) listed.push_back(r["path"]);
  // Proves that both files were listed before the swap, so the refusals below come from what
  // replaced them.
  ASSERT_EQ(listed.size(), 2u);
  fs::remove(x);
  fs::create_symlink(h.home.path / "secret.txt", x);
  fs::remove(f);
  ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  // The reader's own fresh list no longer holds them, so both are refused;
  // the open that follows is checked on its own below.
  for (const auto& p : {x, f}) {
    json r = logs::read_app_log_at(h.host(), p, h.home.path).value;
    EXPECT_EQ(r["_availability"]["status"], "unsupported");
    // Searches the whole reply, so the linked file's content may not show up in the reason either.
    EXPECT_EQ(r.dump().find("private"), std::string::npos);
  }
  // read_tail reads what it is given, never waiting: a FIFO with no writer is empty.
  core::util::UniqueFd fifo(::open(f.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  auto tail = logs::read_tail(fifo.get());
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->text, "");
}

TEST(LogsAppLogs, ASystemFileTheUserCannotOpenIsListedUnreadableAndAnswersPermissionRequired) {
  LrHome h;
  h.system("var/log/dpkg.log", 10, 1700000000);
  lr_open_to_all(h.root.path, h.root.path / "var/log");
  lr_open_to_all(h.home.path, h.home.path);
  ::chmod((h.root.path / "var/log/dpkg.log").c_str(), ::geteuid() == 0 ? 0600 : 0);
  // The listing runs in the child because "readable" depends on the account that asks; root would
  // find the file readable.
  json rows = json::parse(lr_as_nobody([&] { return logs::app_log_rows(h.host(), h.home.path).dump(); }));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["readable"], false);
  json r = json::parse(
      lr_as_nobody([&] { return logs::read_app_log_at(h.host(), "/var/log/dpkg.log", h.home.path).value.dump(); }));
  // The file is on the list, so the refusal comes from opening it. That gives permission_required,
  // unlike the unsupported answer for paths not on the list.
  EXPECT_EQ(r["_availability"], json({{"status", "permission_required"}, {"reason", "Permission denied"}}));
  EXPECT_TRUE(r["data"].is_null());
}

}  // namespace
