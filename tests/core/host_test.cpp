// The host a reader is handed: system paths under a fixture root that ".."
// cannot leave, and the runner and clock a test puts in place of the real ones.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "core/util/descriptors.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

TEST(Host, SystemPathsLandUnderTheRootAndDotDotStopsThere) {
  struct Case {
    fs::path root;
    std::string system_path;
    fs::path want;
  };
  const Case cases[] = {
      {"/", "/proc/meminfo", "/proc/meminfo"},
      {"/", "proc/meminfo", "/proc/meminfo"},
      {"/", "/proc/../../etc/os-release", "/etc/os-release"},
      {"/tmp/fx", "/proc/meminfo", "/tmp/fx/proc/meminfo"},
      {"/tmp/fx", "sys/class/net", "/tmp/fx/sys/class/net"},
      // A name appended from outside input climbs only as far as the root.
      {"/tmp/fx", "/sys/class/net/../../../../etc/shadow", "/tmp/fx/etc/shadow"},
      {"/tmp/fx", "/../../../etc/passwd", "/tmp/fx/etc/passwd"},
      {"/tmp/fx", "/proc/./1//status", "/tmp/fx/proc/1/status"},
  };
  for (const auto& c : cases) {
    core::Host host{.root = c.root};
    EXPECT_EQ(host.path(c.system_path), c.want) << c.root << " + " << c.system_path;
  }
  EXPECT_EQ(core::host().root, "/");
  EXPECT_EQ(core::host().path("/etc/hostname"), "/etc/hostname");
}

TEST(Host, AFileBesideTheRootIsNotReachedThroughDotDot) {
  zorq_test::TempDir dir;
  zorq_test::write_file(dir.path / "outside/secret", "outside\n");
  zorq_test::write_file(dir.path / "root/etc/hostname", "fixture\n");
  core::Host host{.root = dir.path / "root"};
  EXPECT_EQ(core::util::read_file(host.path("/etc/hostname")).value_or(""), "fixture\n");
  EXPECT_FALSE(core::util::read_file(host.path("/../outside/secret")).has_value());
  EXPECT_FALSE(core::util::read_file(host.path("/etc/../../outside/secret")).has_value());
}

TEST(Host, AFakeRunnerAnswersEveryRunAndItsFailuresAreClassified) {
  std::vector<std::string> seen;
  core::Host host;
  host.runner = [&](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds) {
    seen.push_back(std::string(program) + (args.empty() ? "" : " " + args.front()));
    core::exec::CommandOutput out;
    if (program == "good") out.out = R"({"a": 1})";
    if (program == "garbled") out.out = "{not json";
    if (program == "denied") {
      out.code = 1;
      out.err = "Permission denied\n";
    }
    if (program == "broken") {
      out.code = 2;
      out.err = "no such device\n";
    }
    return core::AppResult<core::exec::CommandOutput>(std::move(out));
  };
  host.tool_lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "good") return "/fake/good";
    return std::nullopt;
  };

  auto j = host.run_json("good", {"--json"});
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(*j, json({{"a", 1}}));
  EXPECT_TRUE(host.has_tool("good"));
  EXPECT_FALSE(host.has_tool("ls"));  // the machine's own tools are not looked at

  auto garbled = host.run_json("garbled", {});
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.error().code, core::ErrorCode::Internal);
  EXPECT_TRUE(garbled.error().message.starts_with("garbled returned invalid JSON")) << garbled.error().message;

  auto denied = host.run_checked("denied", {});
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().code, core::ErrorCode::PermissionRequired);
  auto broken = host.run_checked("broken", {});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code, core::ErrorCode::CommandFailed);
  EXPECT_EQ(broken.error().message, "broken exited with code 2");
  EXPECT_EQ(broken.error().detail.value_or(""), "no such device");

  EXPECT_EQ(seen, (std::vector<std::string>{"good --json", "garbled", "denied", "broken"}));
}

TEST(Host, TheRealHostRunsRealToolsAndReadsRealClocks) {
  const core::Host& host = core::host();
  ASSERT_TRUE(host.has_tool("true"));
  auto out = host.run("true", {}, std::chrono::seconds(10));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->code, 0);
  const int64_t before = core::util::now_ms_system();
  const int64_t wall = host.wall_ms();
  EXPECT_GE(wall, before);
  EXPECT_LE(wall, core::util::now_ms_system());
  const int64_t mono = host.mono_ms();
  EXPECT_LE(mono, host.mono_ms());
}

}  // namespace
