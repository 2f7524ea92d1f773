// AppImages in a temporary home folder: which files count, menu
// integration, the registered list and the FUSE library test.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/software/appimage.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using core::json;
using zorq_test::write_file;
}  // namespace

// A name counts when it ends in ".appimage" in any mix of case. The dot is required, so "AppImage"
// and "tool-AppImage" fail, while ".AppImage" with nothing before the dot passes. An ending
// further inside the name, as in "tool.AppImage.zip", does not count.
TEST(SoftwareAppImage, NamesEndingInAppImageInAnyCase) {
  struct Case {
    const char* name;
    bool counts;
  } cases[] = {{"Tool.AppImage", true}, {"tool.appimage", true}, {"X.APPIMAGE", true}, {".AppImage", true},
               {"AppImage", false},     {"tool.AppImage.zip", false}, {"tool.appimag", false}, {"", false},
               {"tool-AppImage", false}};
  for (const auto& c : cases) EXPECT_EQ(software::is_appimage_name(c.name), c.counts) << c.name;
}

TEST(SoftwareAppImage, FoundInFolderOrderWithIntegrationAndRegistry) {
  zorq_test::TempDir home, config;
  const fs::path apps = home.path / ".local/share/applications";
  // Ten characters, which is the size of 10 expected below.
  write_file(home.path / "Applications/Tool.AppImage", "0123456789");
  write_file(home.path / "Applications/readme.txt", "");
  write_file(home.path / ".local/bin/cli.appimage", "#!/bin/sh\n");
  ::chmod((home.path / ".local/bin/cli.appimage").c_str(), 0755);
  write_file(home.path / "Downloads/Other.AppImage", "");
  fs::create_directories(home.path / "Downloads/Dir.AppImage");
  // The link makes cli.appimage reachable through two searched folders. Both hits are listed, as
  // found[1] and found[4], each under the path it was found by.
  fs::create_directory_symlink(home.path / ".local/bin", home.path / "bin");  // the same file twice
  // from_sys turns Unix seconds into the file clock, whose epoch may differ, so that the reply's
  // modified time can be compared with plain 1700000000.
  fs::last_write_time(home.path / "Applications/Tool.AppImage",
                      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));

  // The launcher's command is the full path followed by the field code %U; the path still matches,
  // and Tool.AppImage counts as integrated.
  write_file(apps / "tool.desktop",
             "[Desktop Entry]\nExec=" + (home.path / "Applications/Tool.AppImage").string() + " %U\n");
  write_file(apps / "tilde.desktop", "[Desktop Entry]\nExec=~/Downloads/Other.AppImage\n");
  write_file(apps / "bad.desktop", "Exec=" + (home.path / ".local/bin/cli.appimage").string() + "\xff\n");
  ASSERT_EQ(::mkfifo((apps / "fifo.desktop").c_str(), 0644), 0);  // read without blocking, or not at all

  // The FUSE library's path is an argument, so the result depends on the file named here and not
  // on what the test machine has installed.
  json r = software::appimages_in(home.path, config.path, config.path / "no-libfuse.so.2").value;
  EXPECT_EQ(r["_availability"]["status"], "available");
  const json& found = r["data"]["found"];
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f["name"]);
  // Dir.AppImage is a folder: the name alone decides.
  std::vector<std::string> expect = {"Tool.AppImage", "cli.appimage", "Dir.AppImage", "Other.AppImage", "cli.appimage"};
  // Sorts positions 2 and 3 only, the two entries from Downloads. The other positions stay put, so
  // the folder order Applications, .local/bin, Downloads, bin is still checked.
  auto sorted_mid = [](std::vector<std::string> v) {  // Downloads lists in directory order
    std::sort(v.begin() + 2, v.begin() + 4);
    return v;
  };
  EXPECT_EQ(sorted_mid(names), sorted_mid(expect));
  EXPECT_EQ(found[0], (json{{"path", (home.path / "Applications/Tool.AppImage").string()}, {"name", "Tool.AppImage"},
                            {"size", 10}, {"modified", 1700000000}, {"executable", false}, {"integrated", true}}));
  EXPECT_EQ(found[1]["executable"], true);
  EXPECT_EQ(found[1]["integrated"], false);  // only named in a launcher that is not UTF-8
  EXPECT_EQ(found[4]["path"], (home.path / "bin/cli.appimage").string());
  for (const auto& f : found)
    if (f["name"] == "Other.AppImage") { EXPECT_EQ(f["integrated"], false); }  // "~" is not the path
  EXPECT_EQ(r["data"]["registered"], json::array());
  EXPECT_EQ(r["data"]["fuse2_installed"], false);
  EXPECT_EQ(r["data"]["note"], "AppImages need libfuse2 (sudo apt install libfuse2t64) on Ubuntu 24.04.");

  // The registered list is passed on as stored: a number and a plain string among the entries are
  // neither dropped nor an error.
  write_file(config.path / "appimages.json", R"([{"path":"/x/Tool.AppImage"},3,"y"])");
  // An empty file is enough, since the test is for the library's presence and not its content.
  write_file(config.path / "libfuse.so.2", "");
  r = software::appimages_in(home.path, config.path, config.path / "libfuse.so.2").value;
  EXPECT_EQ(r["data"]["registered"], json::parse(R"([{"path":"/x/Tool.AppImage"},3,"y"])"));
  EXPECT_EQ(r["data"]["fuse2_installed"], true);

  // Not an array: moved aside, an empty list.
  write_file(config.path / "appimages.json", R"({"path":"/x"})");
  r = software::appimages_in(home.path, config.path, config.path / "libfuse.so.2").value;
  EXPECT_EQ(r["data"]["registered"], json::array());
  // The unusable list no longer stands under its old name, so the next call starts from a missing
  // file, which also reads as an empty list.
  EXPECT_FALSE(fs::exists(config.path / "appimages.json"));

  // A name that is not UTF-8 is shown repaired (AppImages comes before bin).
  write_file(home.path / "AppImages/b\xff" "d.AppImage", "");
  r = software::appimages_in(home.path, config.path, "/nonexistent").value;
  // The five earlier entries plus the new one. AppImages follows the two Downloads entries, which
  // puts it at index 4 and moves bin's to 5.
  ASSERT_EQ(r["data"]["found"].size(), 6u);
  EXPECT_EQ(r["data"]["found"][4]["name"], "b\uFFFDd.AppImage");
  EXPECT_EQ(r["data"]["found"][4]["path"], (home.path / "AppImages/b\uFFFDd.AppImage").string());

  zorq_test::TempDir empty;
  r = software::appimages_in(empty.path, config.path, "/nonexistent").value;
  EXPECT_EQ(r["data"]["found"], json::array());
}
