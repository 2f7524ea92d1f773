// The Docker actions run whole, through the probe, in a private mount
// namespace whose /run/docker.sock is a fake engine serving a fixture case:
// the requests the executors send and what the task reports.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

struct DockerRun {
  int code = -1;
  json task;
  std::string err;
  std::string log;
};

class ExecDocker : public testing::Test {
 protected:
  void SetUp() override {
    if (!zorq_test::tool_namespace_available()) GTEST_SKIP() << "no private mount namespace here";
  }

  DockerRun run(const json& action) {
    std::filesystem::remove(home.path / "ns.log");
    const std::string ns = zorq_test::tests_file("ns/run");
    auto r = core::exec::run(
        ns,
        {"--docker", zorq_test::fixture("containers/actions").string(), "--", ZORQ_ACTION_PROBE, "run", action.dump()},
        std::chrono::seconds(120));
    EXPECT_TRUE(r) << r.error().message;
    DockerRun out;
    if (!r) return out;
    out.code = r->code;
    out.err = r->err;
    if (r->code == 0) out.task = json::parse(r->out);
    out.log = zorq_test::read_file(home.path / "ns.log");
    return out;
  }

  zorq_test::TempDir home;
  zorq_test::ScopedEnv env_home{"HOME", home.path.c_str()};
  zorq_test::ScopedEnv env_config{"ZORQ_CONFIG_DIR", (home.path / "config").c_str()};
  zorq_test::ScopedEnv env_data{"ZORQ_DATA_DIR", (home.path / "data").c_str()};
  zorq_test::ScopedEnv env_log{"NS_LOG", (home.path / "ns.log").c_str()};
};

}  // namespace

TEST_F(ExecDocker, StopSendsItsRequest) {
  auto r = run({{"kind", "docker"}, {"id", "c1"}, {"op", "stop"}});
  if (r.code == 77) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.task["result"]["output"], json::object());
  EXPECT_NE(r.log.find("POST /containers/c1/stop\n"), std::string::npos) << r.log;
}

TEST_F(ExecDocker, EngineRefusalFailsTheTask) {
  auto r = run({{"kind", "docker"}, {"id", "paused"}, {"op", "start"}});
  if (r.code == 77) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.task["status"], "failed");
  EXPECT_EQ(r.task["error"]["message"], "Docker: conflict: container is paused");
}

TEST_F(ExecDocker, VolumesAreNeverPruned) {
  auto r = run({{"kind", "docker_prune"}, {"target", "volumes"}});
  if (r.code == 77) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("target must be images/containers/networks/build"), std::string::npos) << r.err;
  EXPECT_EQ(r.log, "");
}

TEST_F(ExecDocker, ImageRemovalUnconfirmedByTheEngineIsNotVerified) {
  auto r = run({{"kind", "docker_image_remove"}, {"id", "busybox"}});  // presence check answers 500
  if (r.code == 77) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.task["result"]["verification"]["status"], "failed");
  EXPECT_EQ(r.log, "DELETE /images/busybox\nGET /images/busybox/json\n");
  r = run({{"kind", "docker_image_remove"}, {"id", "alpine"}});  // 404: gone
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.task["status"], "success");
  EXPECT_EQ(r.task["result"]["verification"]["status"], "verified");
}
