// Python environments over a temporary home folder.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/venvs.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

// Makes a folder count as an environment by giving it a pyvenv.cfg; no interpreter or other
// content is needed.
void devvenv_make(const fs::path& dir, const std::string& cfg = "home = /usr/bin\nversion = 3.12.3\n") {
  zorq_test::write_file(dir / "pyvenv.cfg", cfg);
}

// How many times each path was listed.
std::map<std::string, int> devvenv_counts(const json& rows) {
  std::map<std::string, int> out;
  // A new key starts at zero. Counting instead of collecting a set keeps an environment that was
  // listed twice visible.
  for (const auto& r : rows) ++out[r["path"].get<std::string>()];
  return out;
}
}  // namespace

TEST(DevtoolsVenvs, PyvenvCfgLines) {
  // Of version and version_info the line that comes first wins. A key must start its line and have
  // a blank on both sides of the equals sign. The carriage return of a Windows line ending is
  // dropped, but other trailing blanks stay in the value, as in "3.12 ".
  struct Case {
    std::string text;
    json version, home;
  } cases[] = {
      {"home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.12.3\n", "3.12.3", "/usr/bin"},
      {"version_info = 3.12.3.final.0\nversion = 3.11\n", "3.12.3.final.0", nullptr},
      {"version = 3.10.4\nversion_info = 3.10.4.final.0\n", "3.10.4", nullptr},
      {"version=3.12\nhome=/usr/bin\n", nullptr, nullptr},  // without the blanks: not recognised
      {"version = 3.12 \r\nhome = /opt/py \n", "3.12 ", "/opt/py "},
      {"  version = 3.12\n", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto p = devtools::parse_pyvenv_cfg(c.text);
    // A missing value is turned into null so that it can be compared with the table, which keeps
    // it apart from an empty string.
    EXPECT_EQ(p.version ? json(*p.version) : json(nullptr), c.version) << c.text;
    EXPECT_EQ(p.home ? json(*p.home) : json(nullptr), c.home) << c.text;
  }
}

TEST(DevtoolsVenvs, DepthsSkippedFoldersAndRoots) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  const fs::path& H = home.path;
  // An empty home gives two empty lists, never null ones.
  EXPECT_EQ(devtools::venvs(core::host()).value["data"], (json{{"venvs", json::array()}, {"conda", json::array()}}));

  devvenv_make(H / "p1/.venv");                // level 2
  devvenv_make(H / "a/b/.venv");               // level 3
  devvenv_make(H / "a/b/c/.venv");             // level 4
  devvenv_make(H / "a/b/c/d/.venv");           // level 5: too deep
  devvenv_make(H / "web/node_modules/x");      // inside node_modules
  devvenv_make(H / ".cache/pypoetry/venv");    // inside .cache
  devvenv_make(H / "repo/.git/venv");          // inside .git
  devvenv_make(H / "snap/tool/venv");          // inside snap
  devvenv_make(H / ".virtualenvs/work");       // home walk and its own root
  devvenv_make(H / ".pyenv/versions/3.12.3");  // home walk (level 3) and its own root
  devvenv_make(H / ".local/share/virtualenvs/proj-x1");  // its own root only
  fs::create_directory_symlink(H / "p1/.venv", H / "linked-env");  // a link to an environment counts
  // This link leads back to the home folder. Following it would list the same environments again
  // under loop/, and the exact counts below would show them.
  fs::create_directory_symlink(H, H / "loop");  // never followed
  // A FIFO lying directly in the walk must be passed over as well, without a row and without
  // blocking.
  ASSERT_EQ(::mkfifo((H / "fifo-env").c_str(), 0600), 0);
  fs::create_directories(H / "fifo-venv");
  ASSERT_EQ(::mkfifo((H / "fifo-venv/pyvenv.cfg").c_str(), 0600), 0);  // not a regular file: no environment
  // A line break in a folder name is legal and must reach the reply unchanged.
  devvenv_make(H / "odd\nname", "version = 3.9\n");
  // The byte 0xff is never valid UTF-8. The reply carries the replacement character U+FFFD in its
  // place, the bytes ef bf bd expected below.
  devvenv_make(H / std::string("bad\xff", 4), "version = 3.8\n");
  // Entries of a conda envs folder are listed without a look inside, so even this plain file gets
  // a row.
  zorq_test::write_file(H / "miniconda3/envs/a-file", "");
  fs::create_directories(H / ".conda/envs/ml");

  auto data = devtools::venvs(core::host()).value["data"];
  const std::string s = H.string();
  // An environment reached both by the home walk and through its own root is listed twice; the two
  // results are not merged. The one under .local/share is at level 4, within the walk's depth, yet
  // counts once because the walk does not find it.
  EXPECT_EQ(devvenv_counts(data["venvs"]), (std::map<std::string, int>{
                                               {s + "/p1/.venv", 1},
                                               {s + "/a/b/.venv", 1},
                                               {s + "/a/b/c/.venv", 1},
                                               {s + "/.virtualenvs/work", 2},
                                               {s + "/.pyenv/versions/3.12.3", 2},
                                               {s + "/.local/share/virtualenvs/proj-x1", 1},
                                               {s + "/linked-env", 1},
                                               {s + "/odd\nname", 1},
                                               {s + "/bad\xef\xbf\xbd", 1},
                                           }));
  for (const auto& row : data["venvs"]) {
    if (row["path"] != s + "/p1/.venv") continue;
    EXPECT_EQ(row["version"], "3.12.3");
    EXPECT_EQ(row["home"], "/usr/bin");
    // Size is that of the pyvenv.cfg file, 33 bytes for the default text, not of the whole
    // environment.
    EXPECT_EQ(row["size"], std::string("home = /usr/bin\nversion = 3.12.3\n").size());
  }
  EXPECT_EQ(devvenv_counts(data["conda"]),
            (std::map<std::string, int>{{s + "/miniconda3/envs/a-file", 1}, {s + "/.conda/envs/ml", 1}}));
  for (const auto& row : data["conda"]) EXPECT_EQ(row["conda"], true);
  // nlohmann's dump throws on invalid UTF-8 by default, so this passes only if the path with the
  // 0xff byte was repaired before it entered the reply.
  EXPECT_NO_THROW({ const json reread = json::parse(devtools::venvs(core::host()).value.dump()); });
}
