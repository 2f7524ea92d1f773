// The cleanup and trash actions run whole through the action probe, with
// HOME and the program's folders in a temporary folder: the user cleanup's
// freed bytes against the measured drop, its history line and verification;
// emptying a trash that gio alone leaves full; restoring onto a clash and
// through a link to a protected folder.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs cleanup and trash actions as real processes and checks both the task record they print and
// what is left on disk. The fixture gives each test a temporary home, config folder and data
// folder through the environment. A test fills that home, hands an action as JSON to the probe
// program, parses the record from its output, then compares the reported figures with the files.
// The order matters: sizes are measured before the action and again after it, and the history is
// queried only once the action has ended.
class CleanupProgram : public ::testing::Test {
 protected:
  // Declared first because the members below build their paths from it; members are destroyed in
  // reverse, so the folder outlives the variables that point into it.
  zorq_test::TempDir tmp_;
  fs::path home_ = tmp_.path / "h";
  zorq_test::ScopedEnv h_{"HOME", home_.c_str()};
  zorq_test::ScopedEnv c_{"ZORQ_CONFIG_DIR", (tmp_.path / "c").c_str()};
  zorq_test::ScopedEnv d_{"ZORQ_DATA_DIR", (tmp_.path / "d").c_str()};
  void SetUp() override { fs::create_directories(home_); }

  // The probe is expected in the tests folder beside the program under test.
  static std::string probe() {
    return (fs::path(zorq_test::program()).parent_path() / "tests/zorq-action-probe").string();
  }
  core::exec::CommandOutput run(const std::string& program, const std::vector<std::string>& args) {
    // A program that does not start within this call's rules is reported here and yields a default
    // output. A function that returns a value cannot use ASSERT, so the test goes on.
    auto r = core::exec::run(program, args, std::chrono::seconds(120));
    EXPECT_TRUE(r) << program;
    return r ? *r : core::exec::CommandOutput{};
  }
  // The final task record of a run.
  json run_action(const json& action, const std::vector<std::string>& extra = {}) {
    // Extra arguments follow the action, as the word EMPTY does when the trash is emptied.
    std::vector<std::string> args{"run", action.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(probe(), args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? json::parse(r.out) : json();
  }
};

// Bytes of the regular files below a folder, as find -type f sees them.
uint64_t cp_bytes(const fs::path& root) {
  uint64_t sum = 0;
  std::error_code ec;
  // An error ends the walk and the sum so far is returned; a missing folder gives 0. Folder links
  // are not entered by default, and links to files are skipped because is_regular_file would
  // follow them.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && !it->is_symlink()) sum += it->file_size();
  return sum;
}

void cp_file(const fs::path& p, size_t bytes) {
  fs::create_directories(p.parent_path());
  zorq_test::write_file(p, std::string(bytes, 'x'));
}

}  // namespace

TEST_F(CleanupProgram, UserCleanupFreesWhatItCountsAndKeepsDocuments) {
  // A category of the other group is refused at the preview, with exit code 3 and the reason on
  // the error stream.
  auto refused = run(probe(), {"preview", R"({"kind":"cleanup_user","categories":["journal"]})"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.err.find("Category journal belongs to the other cleanup group"), std::string::npos) << refused.err;

  // 50 fresh files of 1000 bytes: thumbnails go whatever their age, unlike the rest of the cache.
  for (int i = 0; i < 50; ++i) cp_file(home_ / ".cache/thumbnails/large" / std::to_string(i), 1000);
  // Old enough to be removed, but kept because it lies below a folder named Documents.
  cp_file(home_ / ".cache/app/Documents/kept", 70);
  cp_file(home_ / ".cache/app/old", 30);
  cp_file(home_ / ".cache/app/new", 5);
  // Access and modification both: the age counts from the later one.
  auto age = run("touch", {"-d", "40 days ago", (home_ / ".cache/app/Documents/kept").string(),
                                   (home_ / ".cache/app/old").string()});
  ASSERT_EQ(age.code, 0) << age.err;
  const uint64_t before = cp_bytes(home_ / ".cache");

  const json task = run_action({{"kind", "cleanup_user"}, {"categories", {"thumbnails", "user_cache_old"}}});
  ASSERT_EQ(task["status"], "success") << task.dump();
  const uint64_t freed = task["result"]["output"]["freed"];
  // Measured independently of the action: 50105 bytes before and 70 + 5 after leave 50030.
  EXPECT_EQ(freed, before - cp_bytes(home_ / ".cache"));
  EXPECT_EQ(freed, 50'000u + 30u);
  EXPECT_TRUE(fs::exists(home_ / ".cache/app/Documents/kept"));
  EXPECT_TRUE(fs::exists(home_ / ".cache/app/new"));
  // Emptied folders inside the category go too, while its top folder stays.
  EXPECT_FALSE(fs::exists(home_ / ".cache/thumbnails/large"));
  EXPECT_TRUE(fs::is_directory(home_ / ".cache/thumbnails"));
  EXPECT_EQ(task["result"]["verification"]["detail"].get<std::string>().rfind("Measured space recovered: ", 0), 0u)
      << task["result"]["verification"];

  // A separate run of the program reads the history, so the entry must have been saved to disk.
  auto hist = zorq_test::run_program({"--query", "cleanup.history"});
  ASSERT_EQ(hist.status, 0) << hist.err;
  EXPECT_EQ(json::parse(hist.out)["data"][0]["freed"], freed);
}

TEST_F(CleanupProgram, TrashEmptiedAndRestoredSafely) {
  const fs::path trash = home_ / ".local/share/Trash";
  cp_file(home_ / "one", 3);
  cp_file(home_ / "two", 4);
  if (core::exec::command_exists("gio")) {
    auto r = run("gio", {"trash", (home_ / "one").string(), (home_ / "two").string()});
    ASSERT_EQ(r.code, 0) << r.err;
  } else {
    // Without gio the same layout is built by hand: the item in files and a record of the same
    // name in info.
    for (const char* n : {"one", "two"}) {
      fs::create_directories(trash / "files");
      fs::rename(home_ / n, trash / "files" / n);
      zorq_test::write_file(trash / "info" / (std::string(n) + ".trashinfo"),
                            "[Trash Info]\nPath=" + (home_ / n).string() + "\nDeletionDate=2026-01-01T00:00:00\n");
    }
  }
  // Were the trash empty already, the checks after the action would prove nothing.
  ASSERT_FALSE(fs::is_empty(trash / "files"));
  const json emptied = run_action({{"kind", "trash_empty"}}, {"EMPTY"});
  ASSERT_EQ(emptied["status"], "success") << emptied.dump();
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  EXPECT_TRUE(fs::is_empty(trash / "info"));
  EXPECT_EQ(emptied["result"]["verification"]["detail"], "Trash empty; freed 7 B");

  // A clash at the original path, and an original path through a link to a
  // protected folder.
  const std::string probe_name = "zorq-cleanup-probe-" + tmp_.path.filename().string();
  // The path reads as one inside the home but leads to /var/tmp, so only resolving the link
  // reveals the protected place.
  fs::create_directory_symlink("/var/tmp", home_ / "vt");
  for (const auto& [id, original] :
       {std::pair<std::string, fs::path>{"a", home_ / "docs/a"}, {"v", home_ / "vt" / probe_name}}) {
    cp_file(trash / "files" / id, 2);
    zorq_test::write_file(trash / "info" / (id + ".trashinfo"),
                          "[Trash Info]\nPath=" + original.string() + "\nDeletionDate=2026-01-01T00:00:00\n");
  }
  // Nine bytes against two in the trash, so the size tells which file stands at the path
  // afterwards.
  cp_file(home_ / "docs/a", 9);
  const json restored = run_action({{"kind", "trash_restore"}, {"ids", {"a", "v"}}});
  const json& out = restored["result"]["output"];
  ASSERT_EQ(out["restored"].size(), 1u) << restored.dump();
  // The temporary path is escaped first, since a dot or plus in it would otherwise act as a
  // pattern. The restored copy gets a suffix of 14 digits.
  EXPECT_TRUE(std::regex_match(out["restored"][0].get<std::string>(),
                               std::regex(std::regex_replace((home_ / "docs/a").string(),
                                                             std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                          R"(\.restored-[0-9]{14})")))
      << out;
  EXPECT_EQ(zorq_test::read_file(home_ / "docs/a"), std::string(9, 'x'));
  // The message gives the path as recorded, not the folder the link leads to.
  EXPECT_EQ(out["problems"], json({(home_ / "vt" / probe_name).string() + ": protected location"}));
  EXPECT_FALSE(fs::exists(fs::path("/var/tmp") / probe_name));
  // A refused item stays in the trash.
  EXPECT_TRUE(fs::exists(trash / "files/v"));
}
