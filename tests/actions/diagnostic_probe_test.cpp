// Diagnostic runs and the diagnostic bundle through the action probe, as the
// window's action flow runs them: planned, started as a task, recorded.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

class DpProbe : public testing::Test {
 protected:
  zorq_test::TempDir tmp;
  std::vector<std::string> env() const {
    const std::string d = tmp.path.string();
    return {"HOME=" + d, "ZORQ_CONFIG_DIR=" + d + "/cfg", "ZORQ_DATA_DIR=" + d + "/data"};
  }
  void SetUp() override { zorq_test::write_file(tmp.path / "cfg/settings.json", R"({"local_only": true})"); }

  core::exec::CommandOutput run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> full = env();
    full.push_back(program);
    full.insert(full.end(), args.begin(), args.end());
    auto r = core::exec::run("env", full, std::chrono::seconds(110));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : core::exec::CommandOutput{"", "", -1};
  }
  json task(const json& action, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"run", action.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(ZORQ_ACTION_PROBE, args);
    EXPECT_EQ(r.code, 0) << r.err;
    auto v = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << r.out;
    return v;
  }
  fs::path history() const { return tmp.path / "data/history/diagnostics.jsonl"; }
};

TEST_F(DpProbe, UnknownKindsAreRefusedBeforeAnyWork) {
  // One argument holds at most 128 KiB; the 1 MB name is the executor's test.
  for (const std::string& bad : std::vector<std::string>{"Full", "", "cpu;x", std::string(100000, 'c')}) {
    auto r = run(ZORQ_ACTION_PROBE, {"preview", json{{"kind", "diagnostic"}, {"diag", bad}}.dump()});
    EXPECT_EQ(r.code, 3) << bad.substr(0, 20);
    EXPECT_NE(r.err.find("Unknown diagnostic"), std::string::npos) << r.err.substr(0, 200);
  }
  EXPECT_FALSE(fs::exists(history()));
}

TEST_F(DpProbe, NetworkRunIsStoredAndListed) {
  auto t = task({{"kind", "diagnostic"}, {"diag", "network"}});
  ASSERT_EQ(t["status"], "success") << t.dump();
  auto detail = t["result"]["verification"]["detail"].get<std::string>();
  EXPECT_TRUE(detail == "Diagnostics completed" || detail == "Diagnostics completed with failed checks — see report") << detail;
  EXPECT_TRUE(t["result"]["output"]["report"]["results"]["network"]["checks"].is_array()) << t.dump();
  auto h = run(zorq_test::program(), {"--query", "logs.diag_history"});
  ASSERT_EQ(h.code, 0) << h.err;
  auto data = json::parse(h.out)["data"];
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]["kind"], "network");
  EXPECT_EQ(data[0]["id"], t["result"]["output"]["report"]["id"]);
}

TEST_F(DpProbe, CancelledFullRunLeavesNoRecord) {
  auto t = task({{"kind", "diagnostic"}, {"diag", "full"}}, {"--cancel-after", "1"});
  EXPECT_EQ(t["status"], "cancelled") << t.dump();
  EXPECT_FALSE(fs::exists(history()) && fs::file_size(history()) > 0);
}

TEST_F(DpProbe, BundleIsOnePrivateArchive) {
  fs::create_directories(tmp.path / "out");
  auto t = task({{"kind", "diagnostic_bundle"}, {"dest", (tmp.path / "out").string()}});
  ASSERT_EQ(t["status"], "success") << t.dump();
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(tmp.path / "out")) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(made[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::is_empty(tmp.path / "data/tmp"));
  auto list = core::exec::run("tar", {"tzf", made[0].string()}, std::chrono::seconds(30));
  ASSERT_TRUE(list);
  EXPECT_EQ(std::count(list->out.begin(), list->out.end(), '\n'), 14);

  // A dest that is no folder is refused by the planner.
  auto r = run(ZORQ_ACTION_PROBE, {"run", json{{"kind", "diagnostic_bundle"}, {"dest", (tmp.path / "nope").string()}}.dump()});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r.err;
}

}  // namespace
