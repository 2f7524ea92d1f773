// Archive listings: which tool lists which name, the line rules, the bound
// of 100,000 names, and the errors of unreadable archives and missing tools.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/plan/arms.hpp"
#include "actions/plan/arms_files.hpp"
#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "fake_tools.hpp"
#include "modules/files/archive.hpp"
#include "support/fixtures.hpp"

using core::ErrorCode;
namespace fs = std::filesystem;

TEST(FilesArchiveList, OutputLinesAreTheNames) {
  struct ListingCase {
    std::string output;
    std::vector<std::string> names;
  };
  const ListingCase cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      // Lines are kept as printed: blanks, empty lines in between, a lone "\r" inside.
      {" a \n\nb\rc\n", {" a ", "", "b\rc"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    auto l = files::listing_from_output(c.output);
    EXPECT_EQ(l.names, c.names) << c.output;
    EXPECT_FALSE(l.cut);
  }
  std::string exact, over;
  for (int i = 1; i <= 100000; ++i) exact += std::to_string(i) + "\n";
  over = exact + "100001\n";
  auto at_bound = files::listing_from_output(exact);
  EXPECT_EQ(at_bound.names.size(), 100000u);
  EXPECT_FALSE(at_bound.cut);
  auto past = files::listing_from_output(over);
  EXPECT_EQ(past.names.size(), 100000u);
  EXPECT_EQ(past.names.back(), "100000");
  EXPECT_TRUE(past.cut);
}

TEST(FilesArchiveList, TheNameChoosesTheTool) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("unzip", "z1\nz2\n");
  tools.prints("tar", "t1\n");
  struct ToolCase {
    std::string path;
    std::string call;
    std::vector<std::string> names;
  };
  const ToolCase cases[] = {
      {"/x/Backup.ZIP", "unzip -Z1 -- /x/Backup.ZIP", {"z1", "z2"}},
      {"/x/a.zip", "unzip -Z1 -- /x/a.zip", {"z1", "z2"}},
      {"/x/-a.Zip", "unzip -Z1 -- /x/-a.Zip", {"z1", "z2"}},
      {"/x/a.tar.gz", "tar -tf /x/a.tar.gz", {"t1"}},
      {"/x/a.zip.gz", "tar -tf /x/a.zip.gz", {"t1"}},
      {"/x/zip", "tar -tf /x/zip", {"t1"}},
      {"/x/a.7z", "tar -tf /x/a.7z", {"t1"}},
  };
  for (const auto& c : cases) {
    zorq_test::write_file(tools.dir.path / "calls.log", "");
    auto r = files::archive_list(tools.host(), c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->names, c.names) << c.path;
    EXPECT_EQ(tools.calls(), c.call + "\n");
  }

  // 150,000 names: the first 100,000 and the mark that the list stops there.
  tools.add("tar", "seq 1 150000\n");
  auto big = files::archive_list(tools.host(), "/x/big.tar");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->names.size(), 100000u);
  EXPECT_EQ(big->names.front(), "1");
  EXPECT_EQ(big->names.back(), "100000");
  EXPECT_TRUE(big->cut);

  // A failing tool: its trimmed standard error, whatever it printed on standard output.
  tools.add("tar", "echo listed\necho '  tar: This does not look like a tar archive  ' >&2\nexit 2\n");
  auto bad = files::archive_list(tools.host(), "/x/a.tar");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(bad.error().message, "Cannot read archive: tar: This does not look like a tar archive");
  EXPECT_FALSE(bad.error().detail || bad.error().recovery);
  tools.add("unzip", "exit 9\n");
  auto silent = files::archive_list(tools.host(), "/x/a.zip");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message, "Cannot read archive: ");
}

TEST(FilesArchiveList, RealArchivesAndErrors) {
  auto evil = files::archive_list(core::host(), zorq_test::fixture("files/evil.tar").string());
  ASSERT_TRUE(evil) << evil.error().message;
  EXPECT_EQ(evil->names, (std::vector<std::string>{"ok.txt", "../evil"}));
  auto abs = files::archive_list(core::host(), zorq_test::fixture("files/abs.tar").string());
  ASSERT_TRUE(abs);
  EXPECT_EQ(abs->names, (std::vector<std::string>{"/abs", "fine/", "fine/x"}));
  auto zip = files::archive_list(core::host(), zorq_test::fixture("files/Backup.ZIP").string());
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->names, (std::vector<std::string>{"docs/", "docs/a.txt", "b.txt"}));

  // Not an archive at all: tar's own complaint, trimmed.
  zorq_test::TempDir d;
  const std::string seven = (d.path / "x.7z").string();
  zorq_test::write_file(seven, std::string("7z\xbc\xaf\x27\x1c\0\x04 not really", 19));
  auto peer = core::exec::run("tar", {"-tf", seven}, std::chrono::seconds(30));
  ASSERT_TRUE(peer);
  ASSERT_NE(peer->code, 0);
  auto broken = files::archive_list(core::host(), seven);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(broken.error().message, "Cannot read archive: " + core::util::trim(peer->err));

  auto rel = files::archive_list(core::host(), "x.tar");
  ASSERT_FALSE(rel);
  EXPECT_EQ(rel.error().message, "Invalid path: x.tar");
  auto climb = files::archive_list(core::host(), "/x/../a.zip");
  ASSERT_FALSE(climb);
  EXPECT_EQ(climb.error().message, "Invalid path: /x/../a.zip");

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  auto missing = files::archive_list(none.host(), zorq_test::fixture("files/Backup.ZIP").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'unzip' is not installed");
}

// The archive test opens nothing the preview keeps closed (keys and
// credential stores, by name or through a link) and nothing of the kernel's.
TEST(FilesArchiveTest, KeysAndKernelFilesAreNotTested) {
  zorq_test::TempDir d;
  zorq_test::write_file(d.path / ".gnupg/backup.tar", "x");
  fs::create_symlink(d.path / ".gnupg/backup.tar", d.path / "plain.tar");
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.prints("tar", "a.txt\n");
  for (const fs::path& p : {d.path / ".gnupg/backup.tar", d.path / "plain.tar"}) {
    auto v = files::archive_test(tools.host(), p.string()).value;
    EXPECT_EQ(v["_availability"], (nlohmann::json{{"status", "permission_required"},
                                                   {"reason", "Archive tests are disabled for private keys and credential stores"}}))
        << p;
  }
  auto v = files::archive_test(tools.host(), "/proc/self/environ").value;
  EXPECT_EQ(v["_availability"], (nlohmann::json{{"status", "unsupported"}, {"reason", "Choose an archive file"}}));
  EXPECT_EQ(tools.calls(), "");
}

// A FIFO or a device held the tools until their time-out (a FIFO nobody
// writes) or fed them for ever: anything but a regular file is refused
// before a tool starts, through a link too.
TEST(FilesArchiveList, SpecialFilesAreRefusedAtOnce) {
  zorq_test::TempDir d;
  const std::string fifo = (d.path / "f.zip").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (d.path / "link.tar").string();
  ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
  // A tool that would answer if it were ever asked.
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  for (const char* t : {"tar", "unzip", "gzip"}) tools.prints(t, "a.txt\n");
  struct Case {
    std::string path, kind;
  } cases[] = {
      {fifo, "a FIFO"},
      {link, "a FIFO"},
      {"/dev/urandom", "a character device"},
      {"/dev/null", "a character device"},
      {d.path.string(), "a folder"},
  };
  for (const auto& c : cases) {
    const std::string want = "Cannot read archive: " + c.path + " is " + c.kind + ", not a regular file";
    auto listed = files::archive_list(tools.host(), c.path);
    ASSERT_FALSE(listed) << c.path;
    EXPECT_EQ(listed.error().code, ErrorCode::InvalidInput);
    EXPECT_EQ(listed.error().message, want);
    auto tested = files::archive_test(tools.host(), c.path).value;
    EXPECT_EQ(tested["_availability"], (nlohmann::json{{"status", "unsupported"}, {"reason", want}})) << c.path;
    auto plan = actions::plan::archive_extract(c.path, d.path.string(), actions::plan::Machine{.host = tools.host()});
    ASSERT_FALSE(plan) << c.path;
    // The planner refuses /dev paths before it looks at the file.
    if (!c.path.starts_with("/dev/")) {
      EXPECT_EQ(plan.error().message, want);
    }
  }
  EXPECT_EQ(tools.calls(), "");
}

// A query ended from outside (a caller's time-out, Ctrl-C) takes the tools it
// started with it, and what they started: a hung tester and its child.
TEST(FilesArchiveTest, ToolsGoWithAnEndedQuery) {
  ZORQ_NEED_TOOL_NAMESPACE();
  zorq_test::TempDir work;
  const fs::path tools = work.path / "tools";
  zorq_test::write_file(tools / "unzip", "#!/bin/sh\nsleep 300 &\necho \"$$ $!\" > \"$PIDS.tmp\"\nmv \"$PIDS.tmp\" \"$PIDS\"\nwait\n");
  zorq_test::write_file(work.path / "a.zip", "PK");
  const std::string script =
      "export PIDS=\"$1/pids\"\n"
      "\"$2\" --query files.archive_test \"{\\\"path\\\":\\\"$1/a.zip\\\"}\" > /dev/null &\n"
      "q=$!\n"
      "n=0; while [ ! -s \"$PIDS\" ]; do n=$((n+1)); [ $n -gt 1000 ] && exit 90; sleep 0.01; done\n"
      "kill -TERM $q; wait $q\n"
      "alive() { [ -e /proc/$1 ] && ! grep -q '^[0-9]* ([^)]*) Z' /proc/$1/stat 2>/dev/null; }\n"
      "for pid in $(cat \"$PIDS\"); do\n"
      "  n=0; while alive $pid; do n=$((n+1)); [ $n -gt 1000 ] && { kill -KILL $pid; echo \"$pid outlived the query\"; exit 91; }; sleep 0.01; done\n"
      "done\n";
  zorq_test::write_file(work.path / "run.sh", script);
  auto r = core::exec::run(zorq_test::tests_file("ns/run"),
                           {"--tools", tools.string(), "--", "/bin/sh", (work.path / "run.sh").string(),
                            work.path.string(), zorq_test::program()},
                           std::chrono::seconds(60));
  ASSERT_TRUE(r) << r.error().message;
  if (r->code == 77) GTEST_SKIP() << r->err;
  EXPECT_EQ(r->code, 0) << r->out << r->err;
}
