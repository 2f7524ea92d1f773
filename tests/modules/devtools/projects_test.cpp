// Projects below a chosen folder, over fabricated trees.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/projects.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;

void devproj_file(const fs::path& p, size_t bytes) { zorq_test::write_file(p, std::string(bytes, 'x')); }

std::map<std::string, std::string> devproj_kinds(const json& data) {
  std::map<std::string, std::string> out;
  for (const auto& r : data["projects"]) out[r["path"]] = r["kind"];
  return out;
}
}  // namespace

TEST(DevtoolsProjects, RefusedFolders) {
  zorq_test::TempDir t;
  zorq_test::write_file(t.path / "file", "");
  fs::create_directory_symlink("/proc", t.path / "to-proc");
  fs::create_directory_symlink("/dev/shm", t.path / "to-shm");
  const std::string nul = t.path.string() + std::string("\0x", 2);
  const std::string huge = "/" + std::string(100 * 1024, 'a');
  for (const std::string& bad : {std::string(), std::string("relative"), std::string("/a/../b"), nul, huge,
                                 (t.path / "file").string(), std::string("/proc"), std::string("/proc/self"),
                                 std::string("/sys"), std::string("/dev"), (t.path / "to-proc").string(),
                                 (t.path / "to-shm").string(), (t.path / "missing").string(),
                                 t.path.string() + "/../" + t.path.filename().string()}) {
    auto reply = devtools::projects(bad).value;
    EXPECT_EQ(reply["_availability"], (json{{"status", "unsupported"}, {"reason", "Choose a folder"}}))
        << bad.substr(0, 60);
    EXPECT_EQ(reply["data"], nullptr);
  }
}

TEST(DevtoolsProjects, DepthsSizesAndRegenerable) {
  zorq_test::TempDir t;
  const fs::path& T = t.path;
  devproj_file(T / "package.json", 10);
  devproj_file(T / "node_modules/left-pad/index.js", 100);
  devproj_file(T / "node_modules/inner/package.json", 1);  // never a project
  devproj_file(T / "dist/app.js", 50);
  fs::create_directory_symlink("/proc", T / "proc-link");  // a link is not entered
  devproj_file(T / "a/b/Cargo.toml", 20);                 // depth 2
  devproj_file(T / "a/b/target/debug/app", 1000);
  devproj_file(T / "a/b/c/d/e/Cargo.toml", 5);  // depth 5: too deep
  devproj_file(T / "web/.next/cache/package.json", 3);  // .next is entered
  devproj_file(T / "both/package.json", 1);
  fs::create_directories(T / "both/.git");
  zorq_test::write_file(T / "worktree/.git", "gitdir: /elsewhere\n");  // a file marker
  devproj_file(T / "build/package.json", 1);   // a skipped name
  devproj_file(T / "deep/x/y/z/go.mod", 2);    // depth 4: found
  ASSERT_EQ(::mkfifo((T / "pipe").c_str(), 0600), 0);

  auto reply = devtools::projects(T.string()).value;
  ASSERT_EQ(reply["_availability"]["status"], "available");
  const json& data = reply["data"];
  const std::string s = T.string();
  EXPECT_EQ(devproj_kinds(data), (std::map<std::string, std::string>{
                                     {s, "package.json"},
                                     {s + "/a/b", "Cargo.toml"},
                                     {s + "/web/.next/cache", "package.json"},
                                     {s + "/both", "package.json"},
                                     {s + "/worktree", ".git"},
                                     {s + "/deep/x/y/z", "go.mod"},
                                 }));
  // Largest first: the whole tree, then a/b.
  const json& top = data["projects"][0];
  const uint64_t everything = 10 + 100 + 1 + 50 + 20 + 1000 + 5 + 3 + 1 + 19 + 1 + 2;
  EXPECT_EQ(top["path"], s);
  EXPECT_EQ(top["size"], everything);
  // In list order; the skipped "build" folder is still regenerable.
  EXPECT_EQ(top["regenerable"], (json{{{"dir", "node_modules"}, {"size", 101}},
                                      {{"dir", "build"}, {"size", 1}},
                                      {{"dir", "dist"}, {"size", 50}}}));
  EXPECT_EQ(top["regenerable_total"], 152);
  EXPECT_EQ(data["projects"][1]["path"], s + "/a/b");
  EXPECT_EQ(data["projects"][1]["regenerable"], (json{{{"dir", "target"}, {"size", 1000}}}));
  for (size_t i = 1; i < data["projects"].size(); ++i)
    EXPECT_GE(data["projects"][i - 1]["size"].get<uint64_t>(), data["projects"][i]["size"].get<uint64_t>());
  EXPECT_EQ(data["note"],
            "Regenerable folders (node_modules, target, .venv …) can be deleted from the file manager and rebuilt by "
            "the project's build tool.");

  // A chosen folder with a skipped name gives nothing; so does a trailing slash on it.
  EXPECT_EQ(devtools::projects((T / "build").string()).value["data"]["projects"], json::array());
  EXPECT_EQ(devtools::projects((T / "build").string() + "/").value["data"]["projects"], json::array());
}

TEST(DevtoolsProjects, StopsAfterThreeHundredAndOne) {
  zorq_test::TempDir t;
  for (int i = 0; i < 400; ++i) devproj_file(t.path / ("p" + std::to_string(i)) / "go.mod", static_cast<size_t>(i % 7));
  auto data = devtools::projects(t.path.string()).value["data"];
  EXPECT_EQ(data["projects"].size(), 301u);
}
