// Two processes (the window application and the agent) saving one file.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/store/prefs.hpp"
#include "store_support.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using core::json;
using namespace core::store;

namespace {

// Saves the settings (with a large dashboard, so that a write takes several
// system calls) and adds one entry to a shared list, for about `ms` and at
// least kMinSaves times: on a loaded machine the time alone may hold only a
// few saves, too few for the two writers to meet.
constexpr int kMinSaves = 20;
[[noreturn]] void writer(const fs::path& dir, int id, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int count = 0;
  int failures = 0;
  while ((count < kMinSaves || std::chrono::steady_clock::now() < until) && failures < kMinSaves) {
    Prefs p = Prefs::defaults();
    p.language = "w" + std::to_string(id) + "-" + std::to_string(count);
    p.dashboard = json::array();
    for (int i = 0; i < 300 + id * 50; ++i) p.dashboard->push_back(json{{"id", id}, {"i", i}});
    if (!save_json(dir / "settings.json", p).ok()) ++failures;
    auto r = update<std::vector<json>>(dir / "marks.json", [&](std::vector<json>& list) { list.push_back(id); });
    if (r.ok()) ++count; else ++failures;
  }
  zorq_test::write_file(dir / ("count." + std::to_string(id)), std::to_string(count));
  ::_exit(failures == 0 ? 0 : 1);
}

}  // namespace

TEST(StoreProcesses, TwoWritersNeverLeaveAFileThatFailsToParse) {
  zorq_test::TempDir t;
  zorq_test::LogCapture log;
  ASSERT_TRUE(save_json(t.path / "settings.json", Prefs::defaults()).ok());
  pid_t kids[2];
  for (int id = 0; id < 2; ++id) {
    kids[id] = ::fork();
    ASSERT_GE(kids[id], 0);
    if (kids[id] == 0) writer(t.path, id, 1200);
  }
  int reads = 0;
  int bad = 0;
  for (;;) {
    auto text = zorq_test::read_file(t.path / "settings.json");
    if (!Prefs::deserialize(text).ok()) ++bad;
    ++reads;
    int status = 0;
    pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      if (::waitpid(-1, &status, 0) > 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      break;
    }
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  // Every load-modify-save of both processes is in the list: none lost the other's change.
  size_t expected = 0;
  for (int id = 0; id < 2; ++id) expected += std::stoul(zorq_test::read_file(t.path / ("count." + std::to_string(id))));
  EXPECT_GT(expected, 10u);
  EXPECT_EQ(load_json<std::vector<json>>(t.path / "marks.json").size(), expected);
  EXPECT_TRUE(core::store::damaged_copies(t.path / "settings.json").empty());
  EXPECT_TRUE(core::store::damaged_copies(t.path / "marks.json").empty());
  for (const auto& e : fs::directory_iterator(t.path)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  EXPECT_TRUE(log.lines().empty());
}
