// Files in the program's own folders are outside input: FIFOs, links,
// endless devices, huge files and locks held by stopped processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/log_sink.hpp"
#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "core/util/descriptors.hpp"
#include "core/util/folders.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using namespace std::chrono_literals;
using core::util::OwnRead;

namespace {

// Scoped change of the store's lock wait. The member initializer reads the old wait before the
// constructor body sets the new one, and the destructor puts it back even when a failed ASSERT
// leaves the test early.
struct ShortLockWait {
  std::chrono::milliseconds before = core::store::lock_wait();
  explicit ShortLockWait(std::chrono::milliseconds w) { core::store::set_lock_wait(w); }
  ~ShortLockWait() { core::store::set_lock_wait(before); }
};

}  // namespace

// Opens each kind of path through open_own_file and compares the exact reason. A plain open of a
// FIFO for reading or for writing waits until the other end is opened, and nobody opens it here,
// so an open that blocked would hang the test rather than fail it.
TEST(OwnFiles, OnlyRegularFilesAreHandedOutAndNothingBlocks) {
  zorq_test::TempDir t;
  const fs::path fifo = t.path / "fifo", target = t.path / "target", link = t.path / "link",
                 zero = t.path / "zero", dir = t.path / "dir";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  zorq_test::write_file(target, "kept");
  fs::create_symlink(target, link);
  fs::create_symlink("/dev/zero", zero);
  fs::create_directory(dir);
  struct Case {
    const char* what;
    fs::path path;
    int flags;
    const char* why;  // empty: opened
  };
  // The flags decide whether a link is followed. Read-only opens go through it, so link yields the
  // regular target and zero is judged as the device behind it. With a write mode the link itself
  // is refused, whatever it points to.
  const Case cases[] = {
      {"FIFO read", fifo, O_RDONLY, "a FIFO, not a regular file"},
      {"FIFO append", fifo, O_WRONLY | O_APPEND | O_CREAT, "a FIFO, not a regular file"},
      {"FIFO lock", fifo, O_RDWR | O_CREAT, "a FIFO, not a regular file"},
      {"link written", link, O_WRONLY | O_APPEND | O_CREAT, "a symbolic link, not a regular file"},
      {"link read", link, O_RDONLY, ""},
      {"endless device read", zero, O_RDONLY, "a character device, not a regular file"},
      {"endless device written", zero, O_WRONLY | O_CREAT, "a symbolic link, not a regular file"},
      {"folder", dir, O_RDONLY, "a folder, not a regular file"},
      {"missing", t.path / "none", O_RDONLY, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = core::util::open_own_file(c.path, c.flags, 0600);
    if (f.fd >= 0) ::close(f.fd);
    EXPECT_EQ(f.fd >= 0, std::string(c.why).empty());
    EXPECT_EQ(f.why, c.why);
  }
  // The refused write through link must have neither changed the target nor replaced the link by a
  // regular file.
  EXPECT_EQ(zorq_test::read_file(target), "kept");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(OwnFiles, ReadsStopAtTheirCap) {
  zorq_test::TempDir t;
  const fs::path huge = t.path / "huge", small = t.path / "small", zero = t.path / "zero";
  {
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);  // sparse: 4 GiB without the disk space
    ::close(fd);
  }
  zorq_test::write_file(small, "12345");
  fs::create_symlink("/dev/zero", zero);
  auto r = core::util::read_own_file(huge, 1 << 20);
  EXPECT_EQ(r.state, OwnRead::State::Refused);
  EXPECT_EQ(r.why, "larger than 1048576 bytes");
  EXPECT_EQ(core::util::read_own_file(zero, 1 << 20).state, OwnRead::State::Refused);
  // The cap is inclusive: five bytes under a cap of 5 come back whole, while a cap of 4 refuses
  // the file.
  EXPECT_EQ(core::util::read_own_file(small, 5).text, "12345");
  EXPECT_EQ(core::util::read_own_file(small, 4).state, OwnRead::State::Refused);
  EXPECT_EQ(core::util::read_own_file(t.path / "none", 4).state, OwnRead::State::Missing);
}

// open_own_dir gives a negative value and fills why for a link, even one to a real folder beside
// it. Opening that folder by its own name succeeds, which shows that the link caused the refusal.
TEST(OwnFiles, SubFolderThatIsALinkIsRefused) {
  zorq_test::TempDir t;
  fs::create_directory(t.path / "real");
  fs::create_directory_symlink(t.path / "real", t.path / "linked");
  std::string why;
  EXPECT_LT(core::util::open_own_dir(t.path / "linked", &why), 0);
  EXPECT_EQ(why, "a symbolic link, not a folder");
  int fd = core::util::open_own_dir(t.path / "real", &why);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST(StoreLock, HeldLockIsWaitedForABoundedTimeAndNamed) {
  zorq_test::TempDir t;
  zorq_test::LogCapture log;
  ShortLockWait wait(300ms);
  const fs::path settings = t.path / "settings.json";
  // Saved before the holder exists, since this save needs the same lock.
  ASSERT_TRUE(core::store::save_json(settings, core::store::Prefs::defaults()).ok());
  const std::string before = zorq_test::read_file(settings);
  zorq_test::StoppedLockHolder holder(core::store::lock_path(settings));
  ASSERT_GT(holder.pid, 0);

  auto prefs = core::store::Prefs::defaults();
  prefs.theme = "dark";
  auto saved = core::store::save_json(settings, prefs);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, core::ErrorCode::Timeout);
  const std::string lock = core::store::lock_path(settings).string();
  // The 300 ms from ShortLockWait appear as 0.3 s, and the holder is described by pid, process
  // name and state.
  EXPECT_EQ(saved.error().message,
            "Timed out after 0.3 s waiting for the lock file " + lock + " (held by process " +
                std::to_string(holder.pid) + " (zorq-tests-core, stopped))");
  // Locks belong to one path each, so this update goes through while the settings lock is still
  // held.
  auto updated = core::store::update<std::vector<json>>(t.path / "marks.json", [](auto& l) { l.push_back(1); });
  EXPECT_TRUE(updated.ok()) << "another path is not held";
  EXPECT_EQ(zorq_test::read_file(settings), before);
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WARN zorq::core::store: " + saved.error().message);
}

// A lock id is written as major:minor:inode, with the device numbers in hexadecimal and the inode
// in decimal. Hexadecimal 29 is therefore the 41 that the mount table writes.
TEST(StoreLock, LockIdsComeFromTheMountAndTheKernelInode) {
  using core::util::LockId;
  EXPECT_EQ(core::util::parse_lock_id("fe:01:4242"), (LockId{0xfe, 1, 4242}));
  EXPECT_EQ(core::util::parse_lock_id("00:29:18446744073709551615"), (LockId{0, 0x29, UINT64_MAX}));
  for (const char* bad : {"", "fe:01", "fe::1", "zz:01:1", "fe:01:1x", "fe:01:-1", ":01:1"})
    EXPECT_EQ(core::util::parse_lock_id(bad), std::nullopt) << bad;

  // An overlay over layers on two filesystems: stat reports a per-layer
  // device, /proc/locks the overlay's own (the mount table's 0:41).
  const std::string mounts =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "69 46 0:41 / /merged rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
      "690 46 0:99 / /other rw - tmpfs tmpfs rw\n";
  const LockId stat_id{0, 42, 11427859};
  struct Case {
    const char* name;
    std::string fdinfo;
    LockId want;
  } cases[] = {
      {"overlay", "pos:\t0\nflags:\t012000000\nmnt_id:\t69\nino:\t11427859\n", {0, 41, 11427859}},
      {"kernel inode differs", "mnt_id:\t69\nino:\t77\n", {0, 41, 77}},
      {"no ino line (older kernel)", "pos:\t0\nmnt_id:\t69\n", {0, 41, 11427859}},
      {"mount not listed (6 is not 69)", "mnt_id:\t6\nino:\t5\n", {0, 42, 5}},
      {"nothing usable", "mnt_id:\tx\nino:\t12x\n", stat_id},
      {"key that only starts alike", "mnt_id_x:\t69\nino:\t1\n", {0, 42, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(core::util::lock_id_from(c.fdinfo, mounts, stat_id), c.want) << c.name;
}

// The FIFO stands where the store would create its lock file. The save must report that path and
// stop before it writes settings.json, since it may not write without the lock.
TEST(StoreLock, LockFileThatIsNotAFileFailsTheSaveWithItsName) {
  zorq_test::TempDir t;
  zorq_test::LogCapture log;
  const fs::path settings = t.path / "settings.json";
  ASSERT_EQ(::mkfifo(core::store::lock_path(settings).c_str(), 0600), 0);
  auto saved = core::store::save_json(settings, core::store::Prefs::defaults());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message,
            "Cannot use the lock file " + core::store::lock_path(settings).string() + ": a FIFO, not a regular file");
  EXPECT_FALSE(fs::exists(settings));
}

// A temporary name carries the pid of its writer after the store's stem, as in
// settings.PID-0-0badc0de.tmp. A save removes a leftover only when the name has that form, the
// stem is its own and the process has ended.
TEST(StoreLock, TemporariesOfEndedProcessesGoUnderTheLock) {
  zorq_test::TempDir t;
  const fs::path settings = t.path / "settings.json";
  // The child ends through _exit, which skips the exit handlers inherited from the test program.
  // Once waitpid has reaped it, its pid no longer names a process; an unreaped child would still
  // count as existing.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const pid_t alive = ::getppid();
  const std::string dead_tmp = "settings." + std::to_string(gone) + "-0-0badc0de.tmp";
  const std::string live_tmp = "settings." + std::to_string(alive) + "-3-00000001.tmp";
  for (const auto& n : {dead_tmp, live_tmp, std::string("settings.note.tmp"), std::string("other.1-0-0badc0de.tmp")})
    zorq_test::write_file(t.path / n, "left");
  ASSERT_TRUE(core::store::save_json(settings, core::store::Prefs::defaults()).ok());
  EXPECT_FALSE(fs::exists(t.path / dead_tmp));
  EXPECT_TRUE(fs::exists(t.path / live_tmp));
  EXPECT_TRUE(fs::exists(t.path / "settings.note.tmp")) << "not a name the store writes";
  EXPECT_TRUE(fs::exists(t.path / "other.1-0-0badc0de.tmp")) << "another store's";
}

TEST(StoreJsonl, SpecialFilesInPlaceOfAStoreFailFastOrAreSkipped) {
  zorq_test::TempDir t;
  auto store = core::store::JsonlStore::make(t.path, "audit", 1000, 2);
  ASSERT_EQ(::mkfifo(store.path.c_str(), 0600), 0);
  auto r = store.append(json{{"event", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Cannot append to " + store.path.string() + ": a FIFO, not a regular file");
  EXPECT_TRUE(store.read_recent(10).empty());
  EXPECT_EQ(store.total_bytes(), 0u);
  EXPECT_TRUE(store.rotate().ok());
  EXPECT_TRUE(fs::exists(store.path)) << "nothing to rotate";

  // A link to a file elsewhere is never appended through.
  fs::remove(store.path);
  zorq_test::write_file(t.path / "elsewhere", "");
  fs::create_symlink(t.path / "elsewhere", store.path);
  EXPECT_FALSE(store.append(json{{"event", "x"}}).ok());
  EXPECT_EQ(zorq_test::read_file(t.path / "elsewhere"), "");

  // A rotated file far larger than a store can grow: its newest lines only.
  fs::remove(store.path);
  std::string tail;
  for (int i = 0; i < 3; ++i) tail += json{{"n", i}}.dump() + "\n";
  {
    int fd = ::open(store.rotated_path(1).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Leaves a hole of 3 GiB that reads as zero bytes, and pwrite then puts the three lines at its
    // end. No newline separates the hole from the first line, so the lines for 1 and 2 are the
    // ones that stand alone.
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(3) << 30), ssize_t(tail.size()));
    ::close(fd);
  }
  // Newest first: n 2, the last line of the file, comes back ahead of n 1.
  auto recent = store.read_recent(2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0], (json{{"n", 2}}));
  EXPECT_EQ(recent[1], (json{{"n", 1}}));
}

TEST(LogLines, OutsideTextIsMaskedAndSpecialLogFilesAreRefused) {
  {
    zorq_test::LogCapture log;
    // Covers two shapes of secret, a value assigned to a name and a token after Bearer; the words
    // around them stay readable.
    ZLOG_WARN("zorq::test", "tool said: {}", "export API_TOKEN=abc123secret and Bearer xyz.987");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARN zorq::test: tool said: export API_TOKEN=[REDACTED] and Bearer [REDACTED]");
  }
  zorq_test::TempDir t;
  auto filter = core::log::parse_filter("info");
  // The day's file name uses the UTC date, so the FIFO has to stand under that date, not the local
  // one.
  const std::string today = core::log::DayFileSink::utc_date(spdlog::log_clock::now());
  ASSERT_EQ(::mkfifo((t.path / ("agent.log." + today)).c_str(), 0600), 0);
  core::log::LogGuard guard;
  std::string why;
  EXPECT_FALSE(core::log::init_logging_at(t.path, "agent", *filter, guard, &why));
  EXPECT_EQ(why, "cannot open log file " + (t.path / ("agent.log." + today)).string() + ": a FIFO, not a regular file");
  fs::create_directory(t.path / "real");
  fs::create_directory_symlink(t.path / "real", t.path / "logs");
  EXPECT_FALSE(core::log::init_logging_at(t.path / "logs", "app", *filter, guard, &why));
  EXPECT_NE(why.find("is a symbolic link, not a folder"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_empty(t.path / "real"));
}

TEST(Folders, CurrentUserComesFromTheAccountNotTheEnvironment) {
  const char* before = std::getenv("USER");
  // Copied now, because setenv may invalidate the string that getenv returned.
  std::string saved = before ? before : "";
  ::setenv("USER", "someone-else", 1);
  std::string user = core::util::current_user();
  if (before) ::setenv("USER", saved.c_str(), 1); else ::unsetenv("USER");
  EXPECT_NE(user, "someone-else");
}

// Damages a valid text at random and checks that the description of the problem repeats none of
// it. The run of Q in api_key is the marker, as no allowed message character is a Q.
TEST(SyntaxProblem, RandomDamageIsDescribedWithoutTheText) {
  const std::string good = R"({"theme": "dark", "api_key": "sk-QQQQQQQQQQQQQQQQQQQQQQQQ", "n": [1, 2.5, null]})";
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    std::string text = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text.erase(at, 1 + rng() % 8); break;
        case 1: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
        default: text[at] = static_cast<char>(rng() % 256); break;
      }
      // An erase can empty the text, and the next edit would then compute a remainder by zero.
      if (text.empty()) text = "{";
    }
    auto p = core::json_io::syntax_problem(text);
    // Some edits leave valid JSON, for example a changed letter inside a string, and then there is
    // no problem to describe.
    if (!p) continue;
    const std::string said = p->text();
    SCOPED_TRACE(said);
    EXPECT_EQ(said.find_first_not_of("abcdefghijklmnopqrstuvwxyz UJSON,()0123456789"), std::string::npos);
    EXPECT_EQ(said.find("QQQ"), std::string::npos);
    // The byte may equal the size, which is the position just past a text that ends too early.
    if (p->located) { EXPECT_LE(p->byte, text.size()); }
  }
}

// Here the folder is the link and the file behind it is an ordinary one, so a check of the file
// alone would let the append through. Reads must not follow the link either: read_recent is empty
// although audit.jsonl holds a line.
TEST(StoreJsonl, StoreFolderThatIsALinkIsNeverWrittenThrough) {
  zorq_test::TempDir t;
  fs::create_directories(t.path / "elsewhere");
  zorq_test::write_file(t.path / "elsewhere/audit.jsonl", "{\"kept\":1}\n");
  fs::create_directory_symlink(t.path / "elsewhere", t.path / "history");
  auto store = core::store::JsonlStore::make(t.path / "history", "audit", 10, 2);
  auto r = store.append(json{{"event", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Cannot append to " + store.path.string() +
                                   ": the folder is a symbolic link, not a folder");
  EXPECT_TRUE(store.read_recent(5).empty());
  EXPECT_EQ(store.total_bytes(), 0u);
  EXPECT_TRUE(store.rotate().ok());
  // Listing the folder behind the link also catches side files, such as a lock or a rotated file
  // left by the calls above.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.path / "elsewhere")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"audit.jsonl"});
  EXPECT_EQ(zorq_test::read_file(t.path / "elsewhere/audit.jsonl"), "{\"kept\":1}\n");
}
