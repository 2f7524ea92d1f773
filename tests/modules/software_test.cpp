// Desktop entries, the application folders and installed package names:
// launchers in a temporary home and a fixture root, dpkg-query as a fake tool.
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "modules/fake_tools.hpp"
#include "modules/software/desktop.hpp"
#include "modules/software/packages.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using zorq_test::write_file;

// Checks the desktop entry parser, the launcher search and the dpkg name listing against small
// inputs whose right answers are plain. The two parsers are tried on literal text first, then
// through a file or a fake program, which separates a parsing failure from a reading one. The
// tests share no state: each builds the folders or tools it needs, and HOME is replaced before the
// application folders are asked for. Bad or absent input is expected to give an empty map, set or
// optional, not an exception.
TEST(SoftwareDesktopEntry, MainGroupOnlyFirstKeyWinsRawTrimmedValues) {
  const std::string text =
      "# comment\nName=Before\n"
      "[Desktop Entry]\r\n"
      "Name=Foo\r\n"
      "  Exec = env A=1 app --flag %U  \r\n"
      "Name[de]=Fu\n"
      "Name=Bar\n"
      "Comment=Tab\\there; kept\n"
      "no equals sign\n"
      "[Desktop Action new]\nName=Action\nIcon=action\n"
      "[Desktop Entry]\nName=Second\nType=Application\n";
  auto e = software::parse_desktop_entry(text);
  EXPECT_EQ(e.at("Name"), "Foo");
  EXPECT_EQ(e.at("Name[de]"), "Fu");
  EXPECT_EQ(e.at("Exec"), "env A=1 app --flag %U");
  EXPECT_EQ(e.at("Comment"), "Tab\\there; kept");
  EXPECT_FALSE(e.count("Icon"));            // the action group's
  EXPECT_EQ(e.at("Type"), "Application");   // a second main group adds new keys only
  // Name, Exec, Name[de], Comment and Type make five: the Name ahead of the first group, the line
  // without an equals sign and the repeated Name keys leave no trace.
  EXPECT_EQ(e.size(), 5u);
  EXPECT_TRUE(software::parse_desktop_entry("[desktop entry]\nName=x\n").empty());  // exact letter case

  zorq_test::TempDir dir;
  // The byte 0xff occurs in no valid UTF-8 text; the entry comes back empty, just as for a missing
  // file or a folder.
  write_file(dir.path / "bad.desktop", "[Desktop Entry]\nName=\xff\n");
  EXPECT_TRUE(software::desktop_entry(dir.path / "bad.desktop").empty());
  EXPECT_TRUE(software::desktop_entry(dir.path / "missing.desktop").empty());
  EXPECT_TRUE(software::desktop_entry(dir.path).empty());
}

TEST(SoftwareDesktopFile, FoldersInOrderAndTheFirstRegularFileWins) {
  zorq_test::TempDir home, root;
  // The first and last folders follow HOME while the four between them follow the host's root, so
  // both have to be temporary.
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  auto dirs = software::app_dirs(core::Host{.root = root.path});
  ASSERT_EQ(dirs.size(), 6u);
  EXPECT_EQ(dirs[0], home.path / ".local/share/applications");
  EXPECT_EQ(dirs[1], root.path / "usr/share/applications");
  EXPECT_EQ(dirs[2], root.path / "usr/local/share/applications");
  EXPECT_EQ(dirs[3], root.path / "var/lib/snapd/desktop/applications");
  EXPECT_EQ(dirs[4], root.path / "var/lib/flatpak/exports/share/applications");
  EXPECT_EQ(dirs[5], home.path / ".local/share/flatpak/exports/share/applications");

  write_file(root.path / "usr/share/applications/both.desktop", "[Desktop Entry]\n");
  write_file(home.path / ".local/share/applications/both.desktop", "[Desktop Entry]\n");
  write_file(root.path / "var/lib/snapd/desktop/applications/snap.desktop", "[Desktop Entry]\n");
  write_file(root.path / "usr/share/applications/kde/app.desktop", "[Desktop Entry]\n");
  fs::create_directories(root.path / "usr/share/applications/folder.desktop");
  fs::create_directories(root.path / "usr/local/share/applications");
  // A link to a regular file counts as one, and the search answers with the link's own path, not
  // its target's. The dangling link made next has no file behind it and is passed over.
  fs::create_symlink(root.path / "usr/share/applications/both.desktop", root.path / "usr/local/share/applications/link.desktop");
  fs::create_symlink(root.path / "nowhere", root.path / "usr/share/applications/dangling.desktop");

  EXPECT_EQ(software::find_desktop_file(core::Host{.root = root.path}, "both.desktop"),
            (home.path / ".local/share/applications/both.desktop").string());
  EXPECT_EQ(software::find_desktop_file(core::Host{.root = root.path}, "snap.desktop"),
            (root.path / "var/lib/snapd/desktop/applications/snap.desktop").string());
  EXPECT_EQ(software::find_desktop_file(core::Host{.root = root.path}, "link.desktop"),
            (root.path / "usr/local/share/applications/link.desktop").string());
  // An id must be a bare file name: kde/app.desktop and ../applications/both.desktop lead to real
  // files and are still refused. The explicit length 14 keeps the NUL and the x after the 12
  // characters of both.desktop; without it the string would end at the NUL and name a file that is
  // found.
  for (const std::string& id : std::vector<std::string>{"kde/app.desktop", "folder.desktop", "dangling.desktop", "none.desktop", "", ".", "..",
                         "../applications/both.desktop", std::string("both.desktop\0x", 14)})
    EXPECT_EQ(software::find_desktop_file(core::Host{.root = root.path}, id), std::nullopt) << id;
}

TEST(SoftwarePackages, InstalledAndHeldCountOthersDoNot) {
  struct Case {
    const char* abbrev;
    bool installed;
  } cases[] = {{"ii ", true}, {"hi ", true}, {"iiR", true}, {"rc ", false}, {"iU ", false},
               {"iF ", false}, {"hF ", false}, {"un ", false}, {"pi ", false}, {"i", false}, {"", false}};
  // Installed takes i or h first and i second; an R in third place changes nothing. Strings
  // shorter than two characters are simply not installed.
  for (const auto& c : cases) EXPECT_EQ(software::is_installed_status(c.abbrev), c.installed) << c.abbrev;

  const std::string listing =
      "ii  bash\nhi  held-pkg\nrc  removed\niU  unpacked\nii  libfoo\nii  libfoo\nii \nii\n"
      "un  never\nii  last-no-newline";
  // Three status characters and a space stand before the name, so the two bare ii lines give none.
  // The repeated libfoo is one member, and the last line counts without a newline.
  EXPECT_EQ(software::installed_names_from(listing),
            (std::unordered_set<std::string>{"bash", "held-pkg", "libfoo", "last-no-newline"}));
}

TEST(SoftwarePackages, NamesFromDpkgQueryOrNothing) {
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("dpkg-query", "ii  bash\nhi  vim\nrc  old\n");
    EXPECT_EQ(software::installed_package_names(tools.host()), (std::unordered_set<std::string>{"bash", "vim"}));
    // The first newline is part of the format argument and ends each package's line; the second
    // ends the logged call.
    EXPECT_EQ(tools.calls(), "dpkg-query -W -f=${db:Status-Abbrev} ${Package}\n\n");
  }
  {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.prints("dpkg-query", "ii  bash\nhi  vim\n", 2);  // a failed listing names nothing
    EXPECT_TRUE(software::installed_package_names(tools.host()).empty());
  }
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  EXPECT_TRUE(software::installed_package_names(none.host()).empty());
}
