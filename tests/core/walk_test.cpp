// The directory walker: pre-order in listing order with and without
// read-ahead, entry errors in place, links, pruning, bounds and depth past
// PATH_MAX.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/walk.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::util::WalkControl;
using core::util::WalkEntry;
using core::util::WalkOptions;
using core::util::WalkType;

namespace {

// An owned copy of one WalkEntry. The path is copied into a string, so a record can be compared
// after the callback has returned. The reference reading does not count entries and puts -1 in
// listed, so listed is not compared with it.
struct WalkSeen {
  std::string path;
  int depth;
  int error;
  int64_t listed;
};

// Runs a walk to its end by answering Continue to each entry, and drops the count that walk
// returns. With no options given, the defaults of WalkOptions apply.
std::vector<WalkSeen> walk_all(const std::string& start, WalkOptions opt = {}) {
  std::vector<WalkSeen> out;
  core::util::walk(start, opt, [&](const WalkEntry& e) {
    out.push_back({std::string(e.path), e.depth, e.error, e.listed});
    return WalkControl::Continue;
  });
  return out;
}

// Pre-order from an independent reading: each folder, then its entries in
// the order readdir gives them (directory_iterator reads the same way).
void walk_reference(const fs::path& p, int depth, std::vector<WalkSeen>& out) {
  // The folder p itself is not added here: a caller first puts the start in the list at depth 0
  // and then passes depth 1. This iterator throws if a folder cannot be opened, so it suits
  // readable trees only.
  for (const auto& e : fs::directory_iterator(p)) {
    out.push_back({e.path().string(), depth, 0, -1});
    // is_directory follows links, so is_symlink has to be asked as well, or the reference would
    // descend into linked folders. Recursing right after the push is what makes the list
    // pre-order.
    if (e.is_directory() && !e.is_symlink()) walk_reference(e.path(), depth + 1, out);
  }
}

// Makes 6 * 5 * 7 = 210 files of 0 to 6 bytes. With the root, 6 a folders, 30 b folders and
// "empty" the tree has 248 entries. Tests below rely on the 7 entries of the root, on files at
// depth 3 and on a total above 50.
void walk_make_tree(const fs::path& root) {
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 5; ++b)
      for (int c = 0; c < 7; ++c)
        zorq_test::write_file(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(c)),
                              std::string(static_cast<size_t>(c), 'x'));
  fs::create_directories(root / "empty");
}

}  // namespace

TEST(Walk, PreOrderInListingOrderWithAndWithoutReadAhead) {
  zorq_test::TempDir t;
  walk_make_tree(t.path);
  std::vector<WalkSeen> want{{t.path.string(), 0, 0, -1}};
  walk_reference(t.path, 1, want);
  // Each thread count is held to the same list, so read-ahead may change the timing but not the
  // order, the depths or the errors.
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    WalkOptions opt;
    opt.threads = threads;
    auto got = walk_all(t.path.string(), opt);
    // This must be an ASSERT: the loop below indexes want by the size of got and would read past
    // its end if got were longer.
    ASSERT_EQ(got.size(), want.size()) << threads;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, want[i].path) << "threads " << threads << " at " << i;
      EXPECT_EQ(got[i].depth, want[i].depth) << got[i].path;
      EXPECT_EQ(got[i].error, 0) << got[i].path;
    }
    // A folder about to be entered carries its number of entries.
    EXPECT_EQ(got[0].listed, 7);
    // The empty folder is found by its path because its place in the root's listing varies. Its
    // count is a real 0.
    for (const auto& g : got)
      if (g.path == (t.path / "empty").string()) {
        EXPECT_EQ(g.listed, 0);
      }
  }
}

TEST(Walk, StopSkipAndTheEntryBoundEndCleanlyUnderReadAhead) {
  zorq_test::TempDir t;
  walk_make_tree(t.path);
  // Where the first file at depth 3 comes depends on the listing order (tmpfs
  // lists the newest entry first, ext4 by hash): the reference reading says.
  std::vector<WalkSeen> order{{t.path.string(), 0, 0, -1}};
  walk_reference(t.path, 1, order);
  const auto first_deep = std::find_if(order.begin(), order.end(), [](const WalkSeen& s) { return s.depth == 3; });
  ASSERT_NE(first_deep, order.end());
  // The entry that answers Stop is counted too, hence the + 1. If the listing gives root, a0, b0,
  // f0 first, f0 has index 3 and the walk returns 4; with "empty" listed before a0 it returns 5.
  const auto until_stop = static_cast<uint64_t>(first_deep - order.begin() + 1);
  for (unsigned threads : {0u, 4u}) {
    WalkOptions opt;
    opt.threads = threads;
    // Skipping every a* folder leaves the root, its 7 entries and nothing below.
    uint64_t n = core::util::walk(t.path.string(), opt, [](const WalkEntry& e) {
      // The answer at depth 1 also reaches "empty", where there is nothing to skip. The returned
      // count includes the root and the skipped folders themselves: 1 + 7 = 8.
      return e.depth == 1 ? WalkControl::SkipChildren : WalkControl::Continue;
    });
    EXPECT_EQ(n, 8u);
    n = core::util::walk(t.path.string(), opt, [](const WalkEntry& e) {
      return e.depth == 3 ? WalkControl::Stop : WalkControl::Continue;
    });
    EXPECT_EQ(n, until_stop) << threads;  // the walk ends at the first file it meets at depth 3
    // The bound is far below the 248 entries of the tree, so it is what ends this walk. opt is
    // made anew for each thread count, so the bound does not reach the first two walks of the next
    // round.
    opt.max_entries = 50;
    n = core::util::walk(t.path.string(), opt, [](const WalkEntry&) { return WalkControl::Continue; });
    EXPECT_EQ(n, 50u);
  }
}

TEST(Walk, LinksAreEntriesOfTheirOwnExceptAFollowedStart) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "big/data", std::string(1000, 'd'));
  zorq_test::write_file(t.path / "tree/small", "s");
  // This link points at a folder with a file in it. Were it entered, data would show up as a
  // fourth entry.
  fs::create_directory_symlink(t.path / "big", t.path / "tree/link");
  fs::create_directory_symlink(t.path / "tree", t.path / "start");
  std::vector<std::pair<std::string, WalkType>> seen;
  WalkOptions opt;
  opt.follow_start_link = true;
  core::util::walk((t.path / "start").string(), opt, [&](const WalkEntry& e) {
    seen.emplace_back(std::string(e.path), e.type);
    return WalkControl::Continue;
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, WalkType::Directory);
  // The link and the file can be listed in either order, so they are told apart by name. The
  // file's path keeps "start" as the caller wrote it, not the "tree" it resolves to.
  for (size_t i = 1; i < 3; ++i) {
    if (seen[i].first.ends_with("/link")) {
      EXPECT_EQ(seen[i].second, WalkType::Symlink);
    } else {
      EXPECT_EQ(seen[i].first, (t.path / "start/small").string());
    }
  }
  // Not followed, the start is one link entry.
  auto alone = walk_all((t.path / "start").string());
  EXPECT_EQ(alone.size(), 1u);
  // A start that does not exist is one entry error.
  auto missing = walk_all((t.path / "missing").string());
  // Checked before missing[0] is read.
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].error, ENOENT);
}

TEST(Walk, VirtualRootsAreMatchedComponentByComponent) {
  // is_root asks for the virtual root itself, under also accepts anything below it: "/run" is
  // both, "/run/user/1000" only the second. Repeated slashes and "." do not matter, a shared
  // prefix as in "/procedures" is no match, and a relative "proc" is neither.
  struct Case {
    const char* path;
    bool is_root, under;
  } cases[] = {
      {"/proc", true, true},         {"//proc/", true, true},        {"/./sys", true, true},
      {"/dev", true, true},          {"/run", true, true},           {"/run/user/1000", false, true},
      {"/sys/class", false, true},   {"/procedures", false, false},  {"/home/run", false, false},
      {"proc", false, false},        {"/", false, false},            {"/tmp/proc", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::util::is_virtual_root(c.path), c.is_root) << c.path;
    EXPECT_EQ(core::util::under_virtual_root(c.path), c.under) << c.path;
  }
}

TEST(Walk, ScanningTheRootNeverShowsTheVirtualRoots) {
  WalkOptions opt;
  opt.prune_virtual = true;
  std::vector<std::string> top;
  core::util::walk("/", opt, [&](const WalkEntry& e) {
    if (e.depth == 1) top.emplace_back(e.path);
    // Skipping at depth 1 keeps this walk of the machine's real root to a single listing.
    return e.depth == 1 ? WalkControl::SkipChildren : WalkControl::Continue;
  });
  for (const char* v : {"/proc", "/sys", "/dev", "/run"})
    EXPECT_EQ(std::count(top.begin(), top.end(), v), 0) << v;
  // Guards the zero counts above, which an empty list would pass as well.
  EXPECT_EQ(std::count(top.begin(), top.end(), "/etc"), 1);
  // Without pruning /proc is yielded (it is another filesystem: not entered).
  top.clear();
  opt.prune_virtual = false;
  uint64_t below = 0;
  core::util::walk("/", opt, [&](const WalkEntry& e) {
    if (e.depth == 1) top.emplace_back(e.path);
    if (e.depth == 2 && e.path.starts_with("/proc/")) ++below;
    // Only /proc is answered with Continue, so the callback would let the walk in. That nothing
    // below it is counted shows the walk itself stopping at the filesystem border.
    return e.depth == 1 && e.path != "/proc" ? WalkControl::SkipChildren : WalkControl::Continue;
  });
  EXPECT_EQ(std::count(top.begin(), top.end(), "/proc"), 1);
  EXPECT_EQ(below, 0u);
}

TEST(Walk, DepthIsNotBoundedByPathMax) {
  zorq_test::TempDir t;
  const std::string name(60, 'd');
  // Each level adds 60 letters and a slash. With a PATH_MAX of 4096 this gives 8192 / 61 = 134
  // levels, or 8174 bytes below the temporary folder.
  const int levels = 2 * PATH_MAX / 61;  // about 8 KB of path
  int fd = ::open(t.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level is made and opened relative to the one above, since the kernel refuses a single
  // path longer than PATH_MAX. One descriptor is held from step to step.
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
  }
  int f = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::write(f, "12345", 5), 5);
  ::close(f);
  ::close(fd);

  for (unsigned threads : {0u, 2u}) {
    WalkOptions opt;
    opt.threads = threads;
    int deepest = 0, errors = 0;
    uint64_t bytes = 0;
    size_t longest = 0;
    core::util::walk(t.path.string(), opt, [&](const WalkEntry& e) {
      deepest = std::max(deepest, e.depth);
      errors += e.is_error();
      longest = std::max(longest, e.path.size());
      // st can be null, so it is tested before the size is read.
      if (e.st && e.type == WalkType::Regular) bytes += e.st->size;
      return WalkControl::Continue;
    });
    EXPECT_EQ(errors, 0);
    // The folder made at step i (from 0) has depth i + 1, so the last has depth levels and the
    // leaf inside it levels + 1.
    EXPECT_EQ(deepest, levels + 1);
    EXPECT_EQ(bytes, 5u);
    EXPECT_GT(longest, static_cast<size_t>(PATH_MAX));
  }
  // Removed from the bottom up: remove_all cannot reach past PATH_MAX.
  std::vector<int> fds{::open(t.path.c_str(), O_RDONLY | O_DIRECTORY)};
  // fds[i] is the folder at level i, and all stay open so that each can be removed through its
  // parent fds[i - 1].
  for (int i = 0; i < levels; ++i) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  ::unlinkat(fds.back(), "leaf", 0);
  // Deepest first, because AT_REMOVEDIR removes only an empty folder.
  for (int i = levels; i > 0; --i) {
    ::close(fds[static_cast<size_t>(i)]);
    ::unlinkat(fds[static_cast<size_t>(i - 1)], name.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

TEST(Walk, AnUnreadableFolderIsFollowedByAnEntryErrorAsNobody) {
  // Changing user needs root, yet root is not held back by permission bits. So the tree is made as
  // root and walked in a child that has given root up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  zorq_test::TempDir t;
  ::chmod(t.path.c_str(), 0755);
  zorq_test::write_file(t.path / "a/shut/inner", "x");
  zorq_test::write_file(t.path / "a/open", "y");
  fs::create_directories(t.path / "noexec");
  zorq_test::write_file(t.path / "noexec/hidden", "z");
  ::chmod((t.path / "a").c_str(), 0755);
  ::chmod((t.path / "a/shut").c_str(), 0);
  ::chmod((t.path / "noexec").c_str(), 0744);  // listable, its entries cannot be read
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // The user id goes last: without root the process may no longer change its groups. The child
    // leaves by _exit, so it runs neither the destructor of its copy of t nor the rest of the test
    // program.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(3);
    std::string out;
    core::util::walk(t.path.string(), {}, [&](const WalkEntry& e) {
      // One line per entry: depth, path below the temporary folder, and outcome, as in "2 /a/open
      // stat". An error wins over a missing st.
      out += std::to_string(e.depth) + " " + std::string(e.path.substr(t.path.string().size())) + " " +
             (e.is_error() ? "error" : e.st ? "stat" : "nostat") + "\n";
      return WalkControl::Continue;
    });
    ssize_t w = ::write(pipefd[1], out.data(), out.size());
    ::_exit(w == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  ::close(pipefd[1]);
  std::string got;
  char buf[4096];
  // Ends when read returns 0, which needs every write end closed, the parent's own included.
  // Reading before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod((t.path / "a/shut").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Listing order varies; look at each line's neighbours instead.
  auto line_after = [&](const std::string& line) {
    // Gives the line after the one asked for, or a marker naming the missing line so that a failed
    // comparison explains itself. After the last line it gives an empty string.
    size_t at = got.find(line + "\n");
    if (at == std::string::npos) return std::string("<missing " + line + ">");
    size_t from = at + line.size() + 1, end = got.find('\n', from);
    return got.substr(from, end - from);
  };
  // The folder is yielded first as a normal entry at depth 2; the failure to list it follows with
  // the same path, one level deeper.
  EXPECT_EQ(line_after("2 /a/shut stat"), "3 /a/shut error") << got;
  EXPECT_NE(got.find("2 /a/open stat\n"), std::string::npos) << got;
  // Listed but not searchable: the type comes from the listing, the metadata not.
  EXPECT_EQ(line_after("1 /noexec stat"), "2 /noexec/hidden nostat") << got;
}
