// Process details over fixture folders, the executable origin through fake
// dpkg tools, and the query rows' bad input.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/query_table.hpp"
#include "core/exec.hpp"
#include "modules/fake_tools.hpp"
#include "modules/mod.hpp"
#include "modules/processes/details.hpp"
#include "modules/processes/origin.hpp"
#include "modules/processes/package.hpp"
#include "support/fixtures.hpp"

// POSIX leaves this declaration to the program; posix_spawnp below hands it to the child as its
// environment.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;

// Replaces the snapshot, the connections and the origin lookup with fixed answers, so only the
// files under root vary between cases. The origin lambda keeps the pointer, so the asked vector
// must outlive the returned sources.
processes::DetailsSources detail_sources(const fs::path& root, std::vector<std::string>* asked) {
  processes::DetailsSources s;
  s.host.root = root;
  s.snapshot = [] { return std::vector<json>{{{"pid", 7}, {"name", "other"}}, {{"pid", 42}, {"name", "app"}}}; };
  // The middle row has no owner. A null pid must neither match a process nor break the comparison:
  // pid 42 gets ports 1 and 3, pid 7 gets none.
  s.connections = [] {
    return core::envelope::ok(json::array({{{"pid", 42}, {"local_port", 1}},
                                           {{"pid", nullptr}, {"local_port", 2}},
                                           {{"pid", 42}, {"local_port", 3}}}));
  };
  // Records the path it is given, which lets the test see exactly what details looked up.
  s.origin = [asked](std::string_view p) {
    asked->push_back(std::string(p));
    return json{{"source", "test"}};
  };
  return s;
}

// The expected answer when no package owns a file. It has no version key, and json equality would
// fail on an extra one, so the apt answers differ in shape as well as in content.
json origin_no_package(const char* source) { return {{"source", source}, {"package", nullptr}, {"publisher", nullptr}}; }

}  // namespace

TEST(ProcessDetails, FixtureProcessOwnAndForeign) {
  zorq_test::TempDir dir;
  fs::path p = dir.path / "proc/42";
  // Covers three parsing rules: the line without a colon is dropped, the second Name replaces the
  // first, and the blanks around "12 kB" are trimmed.
  write_file(p / "status", "Name:\tapp\nUid:\t1000\t1000\t1000\t1000\nno colon here\nName:\tlater\nVmRSS:\t  12 kB  \n");
  write_file(p / "limits", "Limit  Soft  Hard\nMax open files  1024  4096  files\n");
  write_file(p / "environ", std::string("A=1\0\0B=2", 8));  // two NULs between, none at the end: still 2
  fs::create_directories(p / "fd");
  for (const char* fd : {"0", "1", "2"}) fs::create_symlink("/dev/null", p / "fd" / fd);
  fs::create_symlink("/home/ann/work", p / "cwd");
  // The kernel adds " (deleted)" to the link target once the file is unlinked. Two of them here
  // check that the suffix is removed repeatedly, leaving /usr/bin/app.
  fs::create_symlink("/usr/bin/app (deleted) (deleted)", p / "exe");

  std::vector<std::string> asked;
  auto src = detail_sources(dir.path, &asked);
  json r = processes::details(42, src).value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  const json& d = r["data"];
  EXPECT_EQ(d["pid"], 42);
  EXPECT_EQ(d["summary"], json({{"pid", 42}, {"name", "app"}}));
  EXPECT_EQ(d["status"]["Name"], "later");
  EXPECT_EQ(d["status"]["VmRSS"], "12 kB");
  EXPECT_FALSE(d["status"].contains("no colon here"));
  EXPECT_EQ(d["open_files"], 3);
  EXPECT_EQ(d["cwd"], "/home/ann/work");
  EXPECT_EQ(d["environment_variables"], "2 variables (values hidden)");
  EXPECT_EQ(d["limits"], "Limit  Soft  Hard\nMax open files  1024  4096  files\n");
  EXPECT_EQ(d["exe"], "/usr/bin/app");
  EXPECT_EQ(asked, (std::vector<std::string>{"/usr/bin/app"}));  // looked up without " (deleted)"
  EXPECT_EQ(d["origin"], json({{"source", "test"}}));
  // Stops the test here if a row is missing, because the next line reads index 1.
  ASSERT_EQ(d["connections"].size(), 2u);
  EXPECT_EQ(d["connections"][1]["local_port"], 3);

  // What another user's process shows: no fd folder, environ, cwd or exe.
  fs::path q = dir.path / "proc/7";
  write_file(q / "status", "Name:\tother\n");
  json foreign = processes::details(7, src).value;
  EXPECT_EQ(foreign["_availability"],
            json({{"status", "partial"}, {"reason", "Some details are only visible to the process owner or an administrator"}}));
  for (const char* k : {"open_files", "cwd", "exe", "origin", "environment_variables", "limits"})
    EXPECT_EQ(foreign["data"][k], nullptr) << k;
  // Connections come from the injected source rather than the process folder, so none found is an
  // empty array, not the null used for unreadable details.
  EXPECT_EQ(foreign["data"]["connections"], json::array());
  EXPECT_EQ(foreign["data"]["summary"]["name"], "other");

  // Neither pid has a folder under the fake proc. The answer is still a normal value with null
  // data and a reason, not an error.
  for (uint32_t gone : {0u, 8u}) {
    json g = processes::details(gone, src).value;
    EXPECT_EQ(g["_availability"], json({{"status", "unsupported"}, {"reason", "Process no longer exists"}}));
    EXPECT_EQ(g["data"], nullptr);
  }
  // The count is of non-empty pieces between NULs: a closing NUL adds nothing, three NULs alone
  // give 0, and "X" without a terminator gives 1. The explicit lengths keep std::string from
  // stopping at the first NUL.
  struct Env {
    std::string bytes;
    size_t count;
  } envs[] = {{std::string("A=1\0B=2\0", 8), 2}, {"", 0}, {std::string("\0\0\0", 3), 0}, {"X", 1}};
  for (const auto& e : envs) EXPECT_EQ(processes::environment_count(e.bytes), e.count);
}

TEST(ExeOrigin, RulesInOrderThroughFakeDpkg) {
  // The fake scripts answer by argument position: dpkg gets the path as its second argument,
  // dpkg-query the package name as its fourth. An unknown path prints to stderr and exits with 1,
  // which must read as "no owner".
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  // dpkg knows /usr/bin/ls, /bin/bash (the unmerged form) and a path under the home folder.
  tools.add("dpkg",
            "case \"$2\" in\n"
            "  /usr/bin/ls) echo 'coreutils: /usr/bin/ls'; echo 'other: /usr/bin/ls';;\n"
            "  /bin/bash) echo 'bash: /bin/bash';;\n"
            "  /usr/lib/x86_64-linux-gnu/libc.so.6) echo 'libc6:amd64: /usr/lib/x86_64-linux-gnu/libc.so.6';;\n"
            "  /home/al/owned) echo 'pkg-a, pkg-b: /home/al/owned';;\n"
            "  *) echo \"dpkg-query: no path found matching pattern $2\" >&2; exit 1;;\n"
            "esac\n");
  // Output is the maintainer, a tab, then the version. The publisher is the maintainer without the
  // address and the quotes. The libc6 answer has no tab, so its version is empty; pkg-a exits with
  // 1, so both fields are empty but the origin stays apt.
  tools.add("dpkg-query",
            "case \"$4\" in\n"
            "  coreutils) printf '\"Michael Stone\" <mstone@debian.org>\\t9.1-1';;\n"
            "  bash) printf 'Matthias Klose <doko@debian.org>\\t5.2.15-2';;\n"
            "  libc6) printf 'GNU Libc Maintainers <x@y>';;\n"
            "  *) exit 1;;\n"
            "esac\n");
  zorq_test::TempDir root;
  fs::create_directories(root.path / "usr/bin");
  // The relative link makes this root a merged one, so a miss on /usr/bin/bash is followed by a
  // second question for /bin/bash, the only form the fake dpkg knows.
  fs::create_symlink("usr/bin", root.path / "bin");

  processes::OriginContext ctx;
  ctx.host = tools.host(root.path);
  ctx.home = "/home/al";
  // The firefox entry is second on purpose of the check: taking the first row would lose the
  // publisher. The package hello is not listed and gets a null publisher.
  json snaps = json::parse(R"([{"name":"other"},{"name":"firefox","publisher":{"display-name":"Mozilla"}}])");
  ctx.snaps = [&] { return core::AppResult<json>(snaps); };

  // The order of the rules decides the answer. Snap and flatpak paths are recognised by their
  // prefix, then dpkg is asked, and only after that do the folder rules apply, so /home/al/owned
  // is apt although it lies in the home folder. Of several owners the first is taken ("pkg-a,
  // pkg-b" gives pkg-a) and an architecture is cut off ("libc6:amd64" gives libc6). The bare
  // folders /opt and /usr/local do not count as something installed inside them.
  struct Case {
    const char* path;
    json origin;
  } cases[] = {
      {"/snap/firefox/4336/usr/lib/firefox/firefox", {{"source", "snap"}, {"package", "firefox"}, {"publisher", "Mozilla"}}},
      {"/snap/hello", {{"source", "snap"}, {"package", "hello"}, {"publisher", nullptr}}},
      {"/app/bin/gimp", {{"source", "flatpak"}, {"package", nullptr}, {"publisher", nullptr}}},
      {"/var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/gimp",
       {{"source", "flatpak"}, {"package", nullptr}, {"publisher", nullptr}}},
      {"/usr/bin/ls", {{"source", "apt"}, {"package", "coreutils"}, {"version", "9.1-1"}, {"publisher", "Michael Stone"}}},
      // The kernel's /usr form of a file dpkg recorded under the merged /bin.
      {"/usr/bin/bash", {{"source", "apt"}, {"package", "bash"}, {"version", "5.2.15-2"}, {"publisher", "Matthias Klose"}}},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6",
       {{"source", "apt"}, {"package", "libc6"}, {"version", ""}, {"publisher", "GNU Libc Maintainers"}}},
      {"/home/al/owned", {{"source", "apt"}, {"package", "pkg-a"}, {"version", ""}, {"publisher", ""}}},
      {"/home/alice/bin/x", origin_no_package("user-installed (home folder)")},
      {"/opt/app/run", origin_no_package("manually installed (/opt)")},
      {"/opt", origin_no_package("not from a package")},
      {"/usr/local/bin/tool", origin_no_package("locally built (/usr/local)")},
      {"/usr/local", origin_no_package("not from a package")},
      {"-x", origin_no_package("not from a package")},
      {"/usr/bin/[*", origin_no_package("not from a package")},
  };
  for (const auto& c : cases) EXPECT_EQ(processes::exe_origin(c.path, ctx), c.origin) << c.path;
  EXPECT_EQ(tools.calls().find("dpkg -S -x"), std::string::npos);  // never handed over as an option
  // The call log shows that a flatpak path is settled by its prefix, without starting dpkg.
  EXPECT_EQ(tools.calls().find("/app/bin/gimp"), std::string::npos);

  // snapd unreachable: the snap is still named.
  ctx.snaps = [] { return core::AppResult<json>(core::AppError::invalid("snapd not reachable")); };
  EXPECT_EQ(processes::exe_origin("/snap/firefox/1/x", ctx)["publisher"], nullptr);

  // Without the merged /bin the other form is not asked for.
  zorq_test::TempDir plain;
  // This root has no bin link. The fake dpkg still knows /bin/bash, so an answer of "not from a
  // package" proves the second form was never tried.
  ctx.host.root = plain.path;
  EXPECT_EQ(processes::exe_origin("/usr/bin/bash", ctx), origin_no_package("not from a package"));
  const core::Host merged{.root = root.path};
  EXPECT_EQ(processes::usr_merge_twin("/usr/sbin/x", merged), std::nullopt);  // no sbin link there
  // The mapping works in both directions. No file named sh exists in this root, so the result
  // rests on the bin link alone.
  EXPECT_EQ(processes::usr_merge_twin("/bin/sh", merged), "/usr/bin/sh");
}

TEST(ExeOrigin, RepeatedLookupsStartNoProgramUntilTheDatabaseChanges) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("dpkg", "case \"$*\" in *bin/yes*) echo 'coreutils: /usr/bin/yes' ;; *) exit 1 ;; esac\n");
  tools.add("dpkg-query", "printf 'M <m@x>\\t1'\n");
  zorq_test::TempDir root;
  // The cache needs a database file to watch; rewriting it further down is what makes the stored
  // answer stale.
  write_file(root.path / "var/lib/dpkg/status", "Package: a\n");
  processes::OriginContext ctx;
  ctx.host = tools.host(root.path);
  processes::OriginCache cache;
  json first = cache.lookup("/usr/bin/yes", ctx);
  // Taken after the first lookup, so an equal log after the second one means no program was
  // started for it.
  std::string calls = tools.calls();
  EXPECT_EQ(cache.lookup("/usr/bin/yes", ctx), first);
  EXPECT_EQ(tools.calls(), calls);
  write_file(root.path / "var/lib/dpkg/status", "Package: a\nPackage: b\n");
  // Moves only the modification time, to 2,000,000,000 seconds, and leaves the access time as it
  // is. Without this, two quick writes could fall on the same file system timestamp.
  struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ::utimensat(AT_FDCWD, (root.path / "var/lib/dpkg/status").c_str(), later, 0);
  cache.lookup("/usr/bin/yes", ctx);
  EXPECT_NE(tools.calls(), calls);

  // A program in one account's home is that account's own, whoever asked first.
  ctx.home = "/home/ann";
  EXPECT_EQ(cache.lookup("/home/ann/bin/tool", ctx), origin_no_package("user-installed (home folder)"));
  ctx.home = "/home/bob";
  // The same cache is used with another home, so the answer stored for ann must not be served to
  // bob.
  EXPECT_NE(cache.lookup("/home/ann/bin/tool", ctx), origin_no_package("user-installed (home folder)"));
  ctx.home = "/home/ann";
  // Back to ann: the lookup made for bob must not have replaced her answer either.
  EXPECT_EQ(cache.lookup("/home/ann/bin/tool", ctx), origin_no_package("user-installed (home folder)"));
}

TEST(ProcessQueries, BadInputIsRefusedOrAnsweredAsGone) {
  auto details = [](const json& args) { return app::query("processes.details", args); };
  // Zero is a well-formed pid that no process folder has, so the query succeeds and reports the
  // process as gone, unlike the values refused below.
  auto gone = details({{"pid", 0}});
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["_availability"]["reason"], "Process no longer exists");
  EXPECT_EQ((*gone)["data"], nullptr);
  // No pid of this one's: refused by name, never read as pid 0 or its low bits.
  for (const json& pid : {json(-1), json(1.5), json("12"), json((uint64_t(1) << 32) + uint64_t(::getpid()))}) {
    // The last value is 2^32 plus the test's own pid. Cut to 32 bits it would name this running
    // process and return real details, so a lost range check shows up as a success.
    auto r = details({{"pid", pid}});
    // An assertion, because error() on the next line may only be read from a failed result.
    ASSERT_FALSE(r) << pid;
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << pid;
    EXPECT_NE(r.error().message.find("argument 'pid'"), std::string::npos) << r.error().message;
  }
  // Names that cannot be a package give an empty array. The length 3 keeps the NUL inside the last
  // one, which as a C string would shrink to the plausible name "a".
  for (const std::string& name : {std::string(), std::string("-x"), std::string("a b"), std::string("a\0b", 3)})
    EXPECT_EQ(processes::of_package(core::host(), name), json::array()) << name;
}

// This machine: a busy `yes` seen by one details call.
TEST(ProcessDetails, LiveBusyProcess) {
  const char* argv[] = {"yes", nullptr};
  int out[2];
  // Close-on-exec keeps both original pipe ends out of the child; the copy that the dup2 action
  // places on descriptor 1 has no such flag and survives exec.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "yes", &fa, nullptr, const_cast<char**>(argv), environ), 0);
  // The parent's write end is closed right after this. While it stayed open, the read below would
  // wait forever if the child died before writing, instead of returning 0.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  // A failing ASSERT returns from the test at once, so the cleanup sits in a destructor. The child
  // never ends by itself, so it is killed before waitpid, and the read end is closed last because
  // closing it earlier would end the child with SIGPIPE.
  struct Reap {
    pid_t pid;
    int out;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out);
    }
  } reap{pid, out[0]};
  // Its first output means exec has finished: the parent is let go while
  // the kernel is still closing the close-on-exec descriptors.
  char first;
  ASSERT_EQ(::read(out[0], &first, 1), 1);
  fs::path dir = "/proc/" + std::to_string(pid);

  auto r = app::query("processes.details", {{"pid", pid}});
  ASSERT_TRUE(r);
  const json& d = (*r)["data"];
  size_t fds = 0;
  // Counted by the parent, so the descriptor that the iterator opens belongs to this process and
  // does not change the child's number.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "fd")) ++fds;
  EXPECT_EQ(d["open_files"], fds);
  EXPECT_EQ(d["cwd"], fs::read_symlink(dir / "cwd").string());
  EXPECT_EQ(d["exe"], fs::read_symlink(dir / "exe").string());
  EXPECT_EQ(d["summary"]["pid"], pid);
  // The child's output is a pipe, not a socket, so it must not show up as a connection.
  EXPECT_EQ(d["connections"], json::array());
  // The package is checked only where dpkg exists and the program really is /usr/bin/yes; on other
  // systems the name may lead to a different binary.
  if (core::exec::command_exists("dpkg") && d["exe"] == "/usr/bin/yes") {
    EXPECT_EQ(d["origin"]["source"], "apt") << d["origin"];
    EXPECT_EQ(d["origin"]["package"], "coreutils");
  }
}
