/*
 * Checks how a wanted file name becomes a new file on disk. The first tests feed pure string
 * functions: one reduces a name to its last usable piece, the next works a number into it. The
 * later tests run create_unique_file on fresh temporary folders, where it has to step through
 * numbered names until one is free, then read the folder back to see that nothing already there
 * changed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/util/unique_file.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using namespace core::util;

TEST(UniqueFile, SafeNameKeepsOnlyTheLastPieceWithoutControls) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"logs-1.txt", "logs-1.txt"},
      {"../../etc/passwd", "passwd"},
      {"a/b/", "download"},
      {"..", "download"},
      {"", "download"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {std::string(300, 'x') + ".txt", std::string(255, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.want) << c.in;
  // A cut never splits a character: 200 two-byte letters keep 127 whole ones.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "é";
  EXPECT_EQ(safe_file_name(wide).size(), 254u);
}

// A leading dot does not start an extension, so .bashrc takes its number at the end. Number 0
// leaves the name as it was.
TEST(UniqueFile, NumberGoesBeforeTheLastExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string want;
  } cases[] = {
      {"logs-1.txt", 0, "logs-1.txt"},       {"logs-1.txt", 1, "logs-1 (1).txt"},
      {"a.tar.gz", 2, "a.tar (2).gz"},       {".bashrc", 1, ".bashrc (1)"},
      {"README", 12, "README (12)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.want) << c.name << " " << c.n;
  // A name at the limit keeps its extension and stays within 255 bytes.
  std::string longest = std::string(251, 'y') + ".txt";
  // " (3)" needs 4 bytes, so the 251-byte stem is cut to 247: 247 + 4 + 4 for ".txt" makes 255.
  std::string numbered = numbered_name(longest, 3);
  EXPECT_EQ(numbered.size(), 255u);
  EXPECT_TRUE(numbered.ends_with(" (3).txt")) << numbered;
}

TEST(UniqueFile, NeverOpensAnExistingFileOrALink) {
  fs::path dir = zorq_test::make_temp_dir("unique");
  zorq_test::write_file(dir / "logs.txt", "kept");
  // A link planted under the next name counts as taken, and its target stays untouched.
  fs::path target = dir / "target";
  zorq_test::write_file(target, "target");
  fs::create_symlink(target, dir / "logs (1).txt");

  // The file and the link hold numbers 0 and 1, so the first free one is 2.
  auto first = create_unique_file(dir, "logs.txt");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, dir / "logs (2).txt");
  auto second = create_unique_file(dir, "logs.txt");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(*second, dir / "logs (3).txt");

  EXPECT_EQ(zorq_test::read_file(dir / "logs.txt"), "kept");
  EXPECT_EQ(zorq_test::read_file(target), "target");
  EXPECT_EQ(fs::file_size(*first), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(dir);
}

TEST(UniqueFile, AFolderThatRefusesSaysWhy) {
  fs::path dir = zorq_test::make_temp_dir("unique");
  auto missing = create_unique_file(dir / "absent", "x.txt");
  ASSERT_FALSE(missing);
  // This is the system's own text for ENOENT, passed on unchanged.
  EXPECT_EQ(missing.error().message, "No such file or directory");
  fs::remove_all(dir);
}
