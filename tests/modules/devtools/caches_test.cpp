// Developer caches over a temporary home folder and a fixture root.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/caches.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;
namespace fs = std::filesystem;
}  // namespace

TEST(DevtoolsCaches, NoCachesGivesFifteenEmptyRowsInTableOrder) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  auto reply = devtools::caches(core::Host{.root = root.path}).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& rows = reply["data"]["caches"];
  ASSERT_EQ(rows.size(), 15u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["name"], devtools::CACHE_DIRS[i].name);
    EXPECT_EQ(rows[i]["exists"], false);
    EXPECT_EQ(rows[i]["size"], 0);
    EXPECT_TRUE(rows[i]["clean_hint"].is_string());
  }
  EXPECT_EQ(rows[0]["path"], (home.path / ".npm/_cacache").string());
  EXPECT_EQ(rows[5]["clean_hint"], "");  // Cargo git has no hint: empty text, not null
  // The absolute folder is shown as the table names it.
  EXPECT_EQ(rows[14], (json{{"name", "Docker build cache"},
                            {"path", "/var/lib/docker/buildkit"},
                            {"exists", false},
                            {"size", 0},
                            {"clean_hint", "Containers → prune build cache"}}));
  EXPECT_EQ(reply["data"]["total"], 0);
  EXPECT_EQ(reply["data"]["note"],
            "Clean these via Cleanup → 'Developer package caches' (pip, npm, yarn, go-build) — they are "
            "re-downloaded when needed.");
}

TEST(DevtoolsCaches, SizesAndTotal) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  const fs::path& H = home.path;
  zorq_test::write_file(H / ".cache/pip/http/a", std::string(1000, 'a'));
  zorq_test::write_file(H / ".cache/pip/http/b/c", std::string(24, 'b'));
  fs::create_symlink("/etc/passwd", H / ".cache/pip/link");  // not followed
  zorq_test::write_file(H / "go/pkg/mod/m", std::string(300, 'm'));
  fs::create_directories(H / ".m2/repository");  // exists, empty
  zorq_test::write_file(root.path / "var/lib/docker/buildkit/x", std::string(7, 'x'));
  // A cache folder reached through a link is measured at its target.
  zorq_test::write_file(H / "elsewhere/y", std::string(5, 'y'));
  fs::create_directories(H / ".cache");
  fs::create_directory_symlink(H / "elsewhere", H / ".cache/electron");
  // A FIFO in place of a cache folder is not waited on.
  fs::create_directories(H / ".cargo");
  ASSERT_EQ(::mkfifo((H / ".cargo/git").c_str(), 0600), 0);

  auto data = devtools::caches(core::Host{.root = root.path}).value["data"];
  std::map<std::string, std::pair<bool, uint64_t>> seen;
  for (const auto& r : data["caches"]) seen[r["name"]] = {r["exists"], r["size"]};
  EXPECT_EQ(seen["pip"], (std::pair<bool, uint64_t>{true, 1024}));
  EXPECT_EQ(seen["Go modules"], (std::pair<bool, uint64_t>{true, 300}));
  EXPECT_EQ(seen["Maven"], (std::pair<bool, uint64_t>{true, 0}));
  EXPECT_EQ(seen["Docker build cache"], (std::pair<bool, uint64_t>{true, 7}));
  EXPECT_EQ(seen["Electron"], (std::pair<bool, uint64_t>{true, 5}));
  EXPECT_EQ(seen["Cargo git"], (std::pair<bool, uint64_t>{true, 0}));
  EXPECT_EQ(seen["npm"], (std::pair<bool, uint64_t>{false, 0}));
  EXPECT_EQ(data["total"], 1024 + 300 + 7 + 5);
}
