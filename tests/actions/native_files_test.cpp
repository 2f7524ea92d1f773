// File operations run in-process, each in a private temporary folder.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "actions/native.hpp"
#include "actions/plan/planner.hpp"
#include "exec_support.hpp"

namespace {

namespace fs = std::filesystem;
using zorq_exec_test::RecordingSink;

// Runs the file operations on real files and judges them by what is on disk afterwards as well as
// by the returned result. Each test gets a fresh temporary folder, in which relative names are
// resolved. Most operations go straight to the native code, either as a function call or as an
// action through exec; the owner change goes through the planner and the local executor instead,
// since the gap between those two steps is what it tests. Sinks record progress and logs, and some
// of them cancel from inside a progress report to stop the work at a known point.
struct FilesFixture : ::testing::Test {
  zorq_test::TempDir tmp;
  fs::path d(const std::string& rel) const { return tmp.path / rel; }
  void file(const std::string& rel, const std::string& text = "x") {
    fs::create_directories(d(rel).parent_path());
    zorq_test::write_file(d(rel), text);
  }
  // The sink is dropped on return, so tests that look at logs, progress or cancellation call the
  // native function with a sink of their own.
  core::AppResult<nlohmann::json> exec(const actions::Action& a) {
    RecordingSink sink;
    return actions::native::execute(a, sink);
  }
  // Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
  // setgid and sticky bits beside the permissions.
  static unsigned mode_of(const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(FilesFixture, CopyKeepsLinksModesAndFifosAndSkipsWhatExists) {
  file("src/tree/a.txt", "alpha");
  file("src/tree/secret/key", "k");
  ::chmod(d("src/tree/secret").c_str(), 0700);
  ::chmod(d("src/tree/a.txt").c_str(), 0640);
  // A relative target: the copy has to hold the same text, not a resolved path back into the
  // source.
  fs::create_symlink("a.txt", d("src/tree/link"));
  ASSERT_EQ(::mkfifo(d("src/tree/pipe").c_str(), 0600), 0);
  // Binding a socket leaves a socket entry in the tree, a kind the copy leaves out with a log
  // line.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sp = d("src/tree/sock").string();
  // Strictly less, so that a zero byte from the cleared struct still ends the path.
  ASSERT_LT(sp.size(), sizeof addr.sun_path);
  std::copy(sp.begin(), sp.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_directories(d("dst"));

  RecordingSink sink;
  // The two flags are overwrite, then move.
  auto r = actions::native::file_copy_or_move({d("src/tree").string()}, d("dst").string(), false, false, sink);
  ::close(sock);
  ASSERT_TRUE(r) << r.error().message;
  // The skipped list names sources whose target already exists. The socket inside the tree is not
  // such a source and appears in the log instead.
  EXPECT_EQ((*r)["skipped"], nlohmann::json::array());
  EXPECT_EQ(zorq_test::read_file(d("dst/tree/a.txt")), "alpha");
  EXPECT_EQ(mode_of(d("dst/tree/a.txt")), 0640u);
  EXPECT_EQ(mode_of(d("dst/tree/secret")), 0700u);
  EXPECT_EQ(fs::read_symlink(d("dst/tree/link")), "a.txt");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d("dst/tree/pipe"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d("dst/tree/sock"))));
  ASSERT_EQ(sink.logs.size(), 1u);
  EXPECT_NE(sink.logs[0].find("sock"), std::string::npos);
  // Progress stops at 99 at most; the result itself tells that the work is done.
  for (const auto& rep : sink.reports) EXPECT_LE(*rep.percent, 99.0);

  // Again without overwrite: skipped; with it: replaced.
  zorq_test::write_file(d("dst/tree/extra"), "old");
  auto again = actions::native::file_copy_or_move({d("src/tree").string()}, d("dst").string(), false, false, sink);
  EXPECT_EQ((*again)["skipped"], nlohmann::json::array({d("src/tree").string()}));
  EXPECT_TRUE(fs::exists(d("dst/tree/extra")));
  auto over = actions::native::file_copy_or_move({d("src/tree").string()}, d("dst").string(), true, false, sink);
  ASSERT_TRUE(over);
  // Overwriting replaces the folder rather than merging into it, so an entry that exists only in
  // the target is gone.
  EXPECT_FALSE(fs::exists(d("dst/tree/extra")));
}

// The target is the destination plus the source's last name. For x/a into x that is x/a, the
// source itself; for p/a/a into p it is p/a, the folder that holds the source. Clearing the target
// first would destroy the data to be copied, so both are refused, for copy and move alike.
TEST_F(FilesFixture, OverwriteNeverRemovesASourceOrWhatHoldsOne) {
  file("x/a/keep", "k");
  file("p/a/a", "inner");
  struct Case {
    std::string source, dest;
    bool move;
  } cases[] = {{"x/a", "x", false}, {"x/a", "x", true}, {"p/a/a", "p", false}, {"p/a/a", "p", true}};
  for (const auto& c : cases) {
    RecordingSink sink;
    auto r = actions::native::file_copy_or_move({d(c.source).string()}, d(c.dest).string(), true, c.move, sink);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    EXPECT_EQ(zorq_test::read_file(d("x/a/keep")), "k");
    EXPECT_EQ(zorq_test::read_file(d("p/a/a")), "inner");
  }
}

TEST_F(FilesFixture, MoveWithinAFilesystemIsOneRename) {
  file("m/one", "1");
  fs::create_directories(d("to"));
  RecordingSink sink;
  auto r = actions::native::file_copy_or_move({d("m/one").string()}, d("to").string(), false, true, sink);
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::exists(d("m/one")));
  EXPECT_EQ(zorq_test::read_file(d("to/one")), "1");
  // A single "Moved" report shows that the rename was enough; a copy would have reported its files
  // as "Copying".
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].stage, "Moved " + d("m/one").string());

}

TEST_F(FilesFixture, MoveAcrossFilesystemsCopiesThenDeletes) {
  // Comes before the mount, so that the tmpfs is mounted inside the namespace.
  ZQ_IN_PRIVATE_NAMESPACE();
  fs::path shm = d("other");
  fs::create_directories(shm);
  // A rename cannot cross file systems. With a tmpfs mounted at the destination, the move has to
  // copy the tree and then delete the source.
  zorq_exec_test::mount_tmpfs(shm);
  file("m/dir/f", "content");
  RecordingSink across;
  auto x = actions::native::file_copy_or_move({d("m/dir").string()}, shm.string(), false, true, across);
  ASSERT_TRUE(x) << x.error().message;
  EXPECT_FALSE(fs::exists(d("m/dir")));
  EXPECT_EQ(zorq_test::read_file(shm / "dir/f"), "content");
  EXPECT_EQ(across.reports.at(0).stage, "Copying f");
  ::umount(shm.c_str());
}

// A move to another file system that fails part-way (the target full) or is
// stopped once the copy is complete: the source stays whole and no copy or
// part of one is left.
TEST_F(FilesFixture, MoveAcrossFilesystemsStoppedOrFailedLeavesTheSourceWhole) {
  ZQ_IN_PRIVATE_NAMESPACE();
  file("m/dir/small", "s");
  // 512 KiB cannot fit into the 128 KiB tmpfs of the first case, so the copy breaks off whatever
  // order the two files are taken in.
  file("m/dir/big", std::string(512u << 10, 'b'));
  file("m/one/f", "content");
  struct Case {
    const char* what;
    std::string source;
    const char* size;
    bool cancel_after_copy;
    // Compared exactly only for Cancelled. A full target may fail with another code, as long as it
    // is not reported as a cancellation.
    core::ErrorCode code;
  } cases[] = {
      {"target full", "m/dir", "size=128k", false, core::ErrorCode::Internal},
      {"stopped after the copy", "m/one", "size=1m", true, core::ErrorCode::Cancelled},
  };
  for (const auto& c : cases) {
    fs::path other = d(std::string("other-") + (c.cancel_after_copy ? "stop" : "full"));
    fs::create_directories(other);
    ASSERT_EQ(::mount("tmpfs", other.c_str(), "tmpfs", 0, c.size), 0) << other;
    struct StopAtLastFile : RecordingSink {
      bool armed = false;
      // The cancellation is set after the one file is copied and before the source is deleted, the
      // last point at which the move can still be undone.
      void progress(std::optional<double> p, std::string_view stage) override {
        RecordingSink::progress(p, stage);
        if (armed) cancel = true;  // one file: its report comes once it is copied
      }
    } sink;
    sink.armed = c.cancel_after_copy;
    auto r = actions::native::file_copy_or_move({d(c.source).string()}, other.string(), false, true, sink);
    ASSERT_FALSE(r) << c.what;
    if (c.code == core::ErrorCode::Cancelled) EXPECT_EQ(r.error().code, c.code) << c.what;
    else EXPECT_NE(r.error().code, core::ErrorCode::Cancelled) << c.what;
    // Looks at the entry itself, so even a dangling link left behind would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(other / fs::path(c.source).filename()))) << c.what;
    ::umount(other.c_str());
  }
  EXPECT_EQ(zorq_test::read_file(d("m/dir/small")), "s");
  EXPECT_EQ(fs::file_size(d("m/dir/big")), 512u << 10);
  EXPECT_EQ(zorq_test::read_file(d("m/one/f")), "content");
}

// Root changes an owner while another process keeps swapping a folder on the
// path for a link to a folder outside: what lies outside never changes hands.
TEST_F(FilesFixture, RootOwnerChangeNeverPassesThroughASwappedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
  file("a/b/f");
  file("outside/b/f");
  // The link starts under the name "swap" and trades places with the real folder "a".
  fs::create_symlink(d("outside"), d("swap"));
  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE trades the two names in one atomic step, so "a" exists at every moment, either
  // as the real folder or as the link to outside.
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, d("a").c_str(), AT_FDCWD, d("swap").c_str(), RENAME_EXCHANGE);
  });
  auto action = actions::Action::from_text(
      nlohmann::json{{"kind", "chown"}, {"path", d("a/b/f").string()}, {"owner", "nobody"}}.dump());
  ASSERT_TRUE(action);
  int done = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    auto plan = actions::plan::plan(*action);
    if (!plan) continue;  // the planner saw the link
    RecordingSink sink;
    // The folder may be swapped between the plan above and this call, or during it. A refusal is
    // as acceptable as a change; what counts is whose file changed.
    auto r = actions::exec::run_local(*action, *plan, sink);
    if (r) ++done;
    else ++refused;
  }
  // Set before the join, as the thread loops until it sees the flag.
  stop = true;
  swapper.join();
  // Rounds stopped by the planner are not counted. If nearly all ended there, the executor would
  // hardly have been tested.
  EXPECT_GT(done + refused, 100) << "the changes must reach the executor";
  struct stat st {};
  ASSERT_EQ(::stat(d("outside/b/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << done << " changed, " << refused << " refused";
  // The real folder is wherever the swaps left it.
  const fs::path real = fs::is_symlink(d("a")) ? d("swap") : d("a");
  ASSERT_EQ(::stat((real / "b/f").c_str(), &st), 0);
  // If every attempt was refused, the file rightly still belongs to root. Otherwise it belongs to
  // nobody, whose id is 65534.
  if (done > 0) {
    EXPECT_EQ(st.st_uid, 65534u);
  }

  // Recursive: each entry changed as itself, a link inside left pointing
  // where it did and what it points to untouched.
  file("tree/sub/g");
  fs::create_symlink(d("outside/b/f"), d("tree/sub/l"));
  auto rec = actions::Action::from_text(
      nlohmann::json{{"kind", "chown"}, {"path", d("tree").string()}, {"owner", "nobody"}, {"recursive", true}}.dump());
  ASSERT_TRUE(rec);
  auto plan = actions::plan::plan(*rec);
  ASSERT_TRUE(plan) << plan.error().message;
  RecordingSink sink;
  auto r = actions::exec::run_local(*rec, *plan, sink);
  ASSERT_TRUE(r) << r.error().message;
  for (const char* rel : {"tree", "tree/sub", "tree/sub/g", "tree/sub/l"}) {
    // lstat reads the owner of the link itself; the stat after the loop checks the file it points
    // to.
    ASSERT_EQ(::lstat(d(rel).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << rel;
  }
  ASSERT_EQ(::stat(d("outside/b/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(FilesFixture, CancellingAFolderCopyKeepsWhatWasCopied) {
  for (int i = 0; i < 5; ++i) file("c/dir/f" + std::to_string(i));
  fs::create_directories(d("out"));
  // Asks to cancel at the first progress report, so the copy stops with one file of five in place.
  struct CancelAfterFirst : RecordingSink {
    void progress(std::optional<double> p, std::string_view s) override {
      RecordingSink::progress(p, s);
      cancel = true;
    }
  } sink;
  auto r = actions::native::file_copy_or_move({d("c/dir").string()}, d("out").string(), false, false, sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  EXPECT_EQ(r.error().message, "Cancelled");
  // The finished file stays, unlike a cancelled move across file systems, which takes its copy
  // back.
  EXPECT_EQ(std::distance(fs::directory_iterator(d("out/dir")), fs::directory_iterator()), 1);
}

TEST_F(FilesFixture, RenamesDeletesFoldersModesAndLinks) {
  file("a.txt");
  file("b.txt");
  file("b.md");
  // Replaces "txt" by "md" in each name. a.txt becomes a.md, but b.md is taken, so b.txt stays.
  // The call still succeeds, and the problem shows in the verification.
  auto r = exec(actions::BulkRename{{d("a.txt").string(), d("b.txt").string()}, "txt", "md"});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"], nlohmann::json({{"status", "failed"}, {"detail", "1 renamed; problems: b.md exists"}}));
  EXPECT_TRUE(fs::exists(d("a.md")));
  auto none = exec(actions::BulkRename{{d("a.md").string()}, "zzz", "q"});
  EXPECT_EQ((*none)["verification"]["detail"], "0 renamed");

  fs::create_directories(d("target/inner"));
  fs::create_symlink(d("target"), d("link"));
  // Deleting a link removes the link and leaves the folder it points to.
  ASSERT_TRUE(exec(actions::FileDelete{{d("link").string()}}));
  EXPECT_TRUE(fs::exists(d("target/inner")));
  ASSERT_TRUE(exec(actions::FileDelete{{d("target").string()}}));
  EXPECT_FALSE(fs::exists(d("target")));

  ASSERT_TRUE(exec(actions::Mkdir{d("n1/n2").string()}));
  EXPECT_TRUE(fs::is_directory(d("n1/n2")));
  auto under_file = exec(actions::Mkdir{d("a.md/new").string()});
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "Not a directory");

  // Modes are octal digits with an optional plus, and the setuid bit in 4755 is kept. Refused are
  // 8, which is no octal digit, text without digits, and 77777777777, whose 33 bits do not fit in
  // 32.
  struct ModeCase {
    std::string mode;
    std::optional<unsigned> bits;
  } modes[] = {{"0755", 0755}, {"+644", 0644}, {"4755", 04755}, {"8", {}}, {"", {}}, {"+", {}}, {"77777777777", {}}};
  for (const auto& m : modes) {
    auto c = exec(actions::Chmod{d("a.md").string(), m.mode, false});
    if (m.bits) {
      ASSERT_TRUE(c) << m.mode;
      EXPECT_EQ(mode_of(d("a.md")), *m.bits);
    } else {
      ASSERT_FALSE(c) << m.mode;
      EXPECT_EQ(c.error().message, "mode");
    }
  }
  file("r/sub/f");
  // The recursive change must not go through this link: a.md keeps 0600 while the folder and the
  // file beside the link get 0750.
  fs::create_symlink(d("a.md"), d("r/sub/l"));
  ::chmod(d("a.md").c_str(), 0600);
  ASSERT_TRUE(exec(actions::Chmod{d("r").string(), "0750", true}));
  EXPECT_EQ(mode_of(d("r/sub")), 0750u);
  EXPECT_EQ(mode_of(d("r/sub/f")), 0750u);
  EXPECT_EQ(mode_of(d("a.md")), 0600u);

  // The target is stored as written and does not have to exist.
  ASSERT_TRUE(exec(actions::Symlink{"some/where", d("sl").string()}));
  EXPECT_EQ(fs::read_symlink(d("sl")), "some/where");
  ASSERT_TRUE(exec(actions::FileRename{d("sl").string(), "sl2"}));
  EXPECT_TRUE(fs::is_symlink(d("sl2")));
}

TEST_F(FilesFixture, ProtectedPathsAndOtherKindsAreRefused) {
  // No plan is made here, so the native code has to refuse protected paths by itself.
  auto p = exec(actions::FileDelete{{"/etc/hostname"}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code, core::ErrorCode::Protected);
  // A link that leads into a protected place is judged by where it leads.
  fs::create_symlink("/etc", d("etc-link"));
  auto through = exec(actions::Mkdir{d("etc-link/zq-never").string()});
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().code, core::ErrorCode::Protected);
  EXPECT_FALSE(fs::exists("/etc/zq-never"));
  auto other = exec(actions::AptInstall{{"foo"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, core::ErrorCode::Internal);
  EXPECT_EQ(other.error().message, "no native implementation for apt_install");
}

// Missing parent folders are created, the file gets mode 0644, and a first write makes no backup.
// Each later write saves the content it replaces, so after three writes the backup holds the
// second and the first is gone.
TEST_F(FilesFixture, ManagedFilesAreReplacedWholeAfterTheirBackup) {
  const fs::path f = d("conf.d/sub/file.conf");
  ASSERT_TRUE(actions::native::write_managed_file(f, "first\n"));
  EXPECT_EQ(zorq_test::read_file(f), "first\n");
  EXPECT_EQ(mode_of(f), 0644u);
  EXPECT_FALSE(fs::exists(d("conf.d/sub/file.conf.zorq-bak")));
  ASSERT_TRUE(actions::native::write_managed_file(f, "second\n"));
  ASSERT_TRUE(actions::native::write_managed_file(f, "third\n"));
  EXPECT_EQ(zorq_test::read_file(f), "third\n");
  EXPECT_EQ(zorq_test::read_file(d("conf.d/sub/file.conf.zorq-bak")), "second\n");
  // The backup cannot be made: nothing is written.
  const fs::path g = d("conf.d/other.conf");
  zorq_test::write_file(g, "original\n");
  // A folder under the backup's name blocks the backup, even for root.
  fs::create_directories(d("conf.d/other.conf.zorq-bak"));
  auto r = actions::native::write_managed_file(g, "new\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(zorq_test::read_file(g), "original\n");
  // The three entries are sub, other.conf and the blocking folder, so the failed write left no
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(d("conf.d")), fs::directory_iterator()), 3);
}

}  // namespace
