// Hostile input to the cleanup: trash records of arbitrary bytes and names
// that are not UTF-8, a ~/.cache tree 10,000 folders deep, and exclusion
// paths with NUL. Nothing may crash or hang, and nothing outside the
// category's root may go.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tasks.hpp"
#include "core/util/text.hpp"
#include "core/util/walk.hpp"
#include "actions/native/cleanup_run.hpp"
#include "modules/cleanup/scan.hpp"
#include "actions/native/trash.hpp"
#include "support/fixtures.hpp"
#include "cleanup_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using CiHome = zorq_cleanup_test::Home;

struct CiSink : core::tasks::ProgressSink {
  void log(std::string_view) override {}
  void progress(std::optional<double>, std::string_view) override {}
  bool cancelled() const override { return false; }
};

void ci_age(int dir_fd, const char* name, int days) {
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(dir_fd, name, ts, AT_SYMLINK_NOFOLLOW);
}

void ci_write(int dir_fd, const char* name, const std::string& bytes, int days = 0) {
  core::util::UniqueFd fd(::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (days) ci_age(dir_fd, name, days);
}

std::string ci_random(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

}  // namespace

// Trash records of random bytes, record names that are not UTF-8, a record
// naming a path through "..": the old items are listed and removed only
// inside the trash, the listing stays valid JSON, restoring refuses cleanly.
TEST(CleanupBadInput, TrashRecordsOfAnyBytes) {
  CiHome h;
  zorq_test::TempDir outside;
  zorq_test::write_file(outside.path / "keep", "k");
  const fs::path trash = h.home / ".local/share/Trash";
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  std::mt19937 rng(35);
  core::util::UniqueFd info(::open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  core::util::UniqueFd files(::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < 40; ++i) {
    const std::string name = "r" + std::to_string(i);
    ci_write(info.get(), (name + ".trashinfo").c_str(), ci_random(rng, 1 + rng() % 3000));
    ci_write(files.get(), name.c_str(), "data");
  }
  // A valid record in every way but its name and its Path's bytes.
  const std::string bad_name = "caf\xe9\xff";
  ci_write(info.get(), (bad_name + ".trashinfo").c_str(),
           "[Trash Info]\nPath=/tmp/caf%E9%FF\nDeletionDate=2020-01-01T00:00:00\n");
  ci_write(files.get(), bad_name.c_str(), "12345");
  // Old records whose names climb out or are empty once ".trashinfo" is cut.
  for (const char* name : {"...trashinfo", ".trashinfo.trashinfo", "...trashinfo.trashinfo"})
    ci_write(info.get(), name, "[Trash Info]\nPath=/x\nDeletionDate=2020-01-01T00:00:00\n");
  // A record of a valid date followed by garbage and NUL bytes.
  static constexpr char kNul[] = "[Trash Info]\nDeletionDate=2020-01-01T00:00:00\0\xff\n";
  ci_write(info.get(), "n.trashinfo", std::string(kNul, sizeof kNul - 1));
  ci_write(files.get(), "n", "abc");
  fs::create_symlink(outside.path, trash / "files/linked");
  ci_write(info.get(), "linked.trashinfo", "[Trash Info]\nPath=/x\nDeletionDate=2020-01-01T00:00:00\n");

  const auto items = cleanup::scan_category("trash_old");
  std::set<std::string> paths;
  for (const auto& i : items) paths.insert(i.path);
  for (const std::string& name : {bad_name, std::string("n"), std::string("linked")})
    EXPECT_EQ(paths.count((trash / "files" / name).string()), 1u) << core::util::repair_utf8(name);
  for (const auto& p : paths) EXPECT_EQ(p.rfind(trash.string() + "/", 0), 0u) << core::util::repair_utf8(p);

  const json listed = cleanup::items(core::host(), "trash_old").value;
  EXPECT_NO_THROW(EXPECT_EQ(json::parse(listed.dump()), listed));
  EXPECT_EQ(listed["data"]["count"], items.size());

  CiSink sink;
  auto r = actions::native::clean_categories({"trash_old"}, sink);
  ASSERT_TRUE(r) << r.error().message;
  // The link counts as itself: the length of its target text.
  EXPECT_EQ((*r)["freed"], 5 + 3 + outside.path.string().size());
  EXPECT_TRUE(fs::exists(outside.path / "keep"));
  EXPECT_FALSE(fs::is_symlink(trash / "files/linked"));
  EXPECT_FALSE(fs::exists(trash / "files" / bad_name));
  EXPECT_TRUE(fs::exists(trash / "files/r0"));  // no date: kept
  EXPECT_TRUE(fs::exists(h.home));

  // Restoring from records of random bytes is a refusal, never a move.
  for (const char* id : {"r0", "r1", "r2"}) {
    auto back = actions::native::restore_from_trash({id});
    if (back) {
      EXPECT_TRUE((*back)["restored"].empty()) << back->dump();
    }
    EXPECT_TRUE(fs::exists(trash / "files" / id)) << id;
  }
  ASSERT_TRUE(actions::native::empty_home_trash());
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::exists(outside.path / "keep"));
}

// A cache tree 10,000 folders deep (far past PATH_MAX) with an old file at
// the bottom and one halfway: scanned, cleaned and its emptied folders
// removed without a crash or a hang; a file beside the cache stays.
TEST(CleanupBadInput, CacheTreeTenThousandDeep) {
  CiHome h;
  fs::create_directories(h.home / ".cache/deep");
  zorq_test::write_file(h.home / "beside", "b");
  constexpr int kDepth = 10'000;
  {
    core::util::UniqueFd dir(::open((h.home / ".cache/deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < kDepth; ++i) {
      if (i == kDepth / 2) ci_write(dir.get(), "half", "hh", 40);
      ASSERT_EQ(::mkdirat(dir.get(), "d", 0755), 0) << i;
      core::util::UniqueFd next(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(next) << i;
      dir = std::move(next);
    }
    ci_write(dir.get(), "bottom", "bbb", 40);
    ci_write(dir.get(), "fresh", "f");
  }
  const auto items = cleanup::scan_category("user_cache_old");
  EXPECT_EQ(cleanup::totals_of("user_cache_old", items), (std::pair<uint64_t, uint64_t>{5, 2}));

  CiSink sink;
  auto r = actions::native::clean_categories({"user_cache_old"}, sink);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["freed"], 5);
  EXPECT_TRUE(fs::exists(h.home / "beside"));
  EXPECT_TRUE(fs::exists(h.home / ".cache/deep"));
  EXPECT_TRUE(cleanup::scan_category("user_cache_old").empty());
  // The fresh file keeps its folders; nothing else below the cache was lost.
  uint64_t files = 0;
  core::util::WalkOptions opt;
  core::util::walk((h.home / ".cache").string(), opt, [&](const core::util::WalkEntry& e) {
    files += e.type == core::util::WalkType::Regular;
    return core::util::WalkControl::Continue;
  });
  EXPECT_EQ(files, 1u);
}

// Exclusion paths with NUL, "..", or no leading "/" are refused whole and
// the saved list stays as it was.
TEST(CleanupBadInput, ExclusionPathsRefused) {
  CiHome h;
  ASSERT_TRUE(cleanup::set_exclusions(json{{"paths", {"/keep"}}}));
  const std::string before = zorq_test::read_file(cleanup::exclusions_path());
  for (const std::string& bad : {std::string("/a\0b", 4), std::string("/a/.."), std::string("rel/x"),
                                std::string(""), std::string("\0", 1)}) {
    auto r = cleanup::set_exclusions(json{{"paths", {"/fine", bad}}});
    ASSERT_FALSE(r) << core::util::repair_utf8(bad);
    EXPECT_EQ(zorq_test::read_file(cleanup::exclusions_path()), before);
  }
}
