// Archive listings: which tool lists which name, the line rules, the bound
// of 100,000 names, and the errors of unreadable archives and missing tools.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/util/text.hpp"
#include "fake_tools.hpp"
#include "modules/files/archive.hpp"
#include "support/fixtures.hpp"

using core::ErrorCode;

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
  zorq_test::FakeTools tools;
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
    auto r = files::archive_list(c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->names, c.names) << c.path;
    EXPECT_EQ(tools.calls(), c.call + "\n");
  }

  // 150,000 names: the first 100,000 and the mark that the list stops there.
  tools.add("tar", "seq 1 150000\n");
  auto big = files::archive_list("/x/big.tar");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->names.size(), 100000u);
  EXPECT_EQ(big->names.front(), "1");
  EXPECT_EQ(big->names.back(), "100000");
  EXPECT_TRUE(big->cut);

  // A failing tool: its trimmed standard error, whatever it printed on standard output.
  tools.add("tar", "echo listed\necho '  tar: This does not look like a tar archive  ' >&2\nexit 2\n");
  auto bad = files::archive_list("/x/a.tar");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(bad.error().message, "Cannot read archive: tar: This does not look like a tar archive");
  EXPECT_FALSE(bad.error().detail || bad.error().recovery);
  tools.add("unzip", "exit 9\n");
  auto silent = files::archive_list("/x/a.zip");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message, "Cannot read archive: ");
}

TEST(FilesArchiveList, RealArchivesAndErrors) {
  auto evil = files::archive_list(zorq_test::fixture("files/evil.tar").string());
  ASSERT_TRUE(evil) << evil.error().message;
  EXPECT_EQ(evil->names, (std::vector<std::string>{"ok.txt", "../evil"}));
  auto abs = files::archive_list(zorq_test::fixture("files/abs.tar").string());
  ASSERT_TRUE(abs);
  EXPECT_EQ(abs->names, (std::vector<std::string>{"/abs", "fine/", "fine/x"}));
  auto zip = files::archive_list(zorq_test::fixture("files/Backup.ZIP").string());
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->names, (std::vector<std::string>{"docs/", "docs/a.txt", "b.txt"}));

  // Not an archive at all: tar's own complaint, trimmed.
  zorq_test::TempDir d;
  const std::string seven = (d.path / "x.7z").string();
  zorq_test::write_file(seven, std::string("7z\xbc\xaf\x27\x1c\0\x04 not really", 19));
  auto peer = core::exec::run("tar", {"-tf", seven}, std::chrono::seconds(30));
  ASSERT_TRUE(peer);
  ASSERT_NE(peer->code, 0);
  auto broken = files::archive_list(seven);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(broken.error().message, "Cannot read archive: " + core::util::trim(peer->stderr));

  auto rel = files::archive_list("x.tar");
  ASSERT_FALSE(rel);
  EXPECT_EQ(rel.error().message, "Invalid path: x.tar");
  auto climb = files::archive_list("/x/../a.zip");
  ASSERT_FALSE(climb);
  EXPECT_EQ(climb.error().message, "Invalid path: /x/../a.zip");

  core::exec::ScopedToolFolders none(std::vector<std::string>{d.path.string()});
  auto missing = files::archive_list(zorq_test::fixture("files/Backup.ZIP").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::MissingDependency);
  EXPECT_EQ(missing.error().message, "'unzip' is not installed");
}
