// The host a reader is handed: system paths under a fixture root that ".."
// cannot leave, and the runner and clock a test puts in place of the real ones.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/host.hpp"
#include "core/util/descriptors.hpp"
#include "modules/fake_tools.hpp"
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
  host.runner = [&](std::string_view program, const std::vector<std::string>& args, std::chrono::nanoseconds,
                    const core::exec::RunOptions&) {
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

// Input, a cap on output, chunks and lines reach a tool found through the
// host the way the exec runners give them to a tool found in the system
// folders.
TEST(Host, AHostRunTakesInputCapsOutputAndStreamsLines) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("upper", "tr a-z A-Z\n");
  tools.add("chatty", "echo \"one $ZORQ_MARK\"\necho two >&2\nprintf 'three'\n");
  tools.add("flood", "i=0\nwhile [ $i -lt 5000 ]; do echo 0123456789; i=$((i+1)); done\n");
  tools.add("here", "pwd\n");
  tools.add("stall", "echo started\nexec sleep 30\n");
  const core::Host host = tools.host();
  using namespace std::chrono_literals;

  auto up = host.run_input("upper", {}, "a line\nand more", 10s);
  ASSERT_TRUE(up.ok()) << up.error().message;
  EXPECT_EQ(up->out, "A LINE\nAND MORE");

  auto cut = host.run_capped("flood", {}, 10s, 25);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->stdout_cut);
  EXPECT_EQ(cut->out, "0123456789\n0123456789\n012");
  auto whole = host.run_capped("chatty", {}, 10s, 1000);
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole->stdout_cut);
  EXPECT_EQ(whole->out, "one \nthree");

  std::string chunks;
  auto chunked = host.run_chunked("flood", {}, 10s, [&](std::string_view b) { chunks.append(b); });
  ASSERT_TRUE(chunked.ok());
  EXPECT_EQ(chunks.size(), 55000u);
  EXPECT_TRUE(chunked->out.empty());

  std::vector<std::string> lines;
  auto streamed = host.run_streaming(
      "chatty", {}, {{"ZORQ_MARK", "marked"}}, [&](std::string_view l) { lines.emplace_back(l); }, {}, false);
  ASSERT_TRUE(streamed.ok());
  std::sort(lines.begin(), lines.end());  // the two streams interleave as they come
  EXPECT_EQ(lines, (std::vector<std::string>{"one marked", "three", "two"}));
  EXPECT_EQ(streamed->out, "one marked\nthree\n");
  EXPECT_EQ(streamed->err, "two\n");

  zorq_test::TempDir work;
  auto here = host.run_streaming("here", {}, {}, {}, {}, false, work.path.string());
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here->out, fs::canonical(work.path).string() + "\n");

  // Cancellation is asked once the first line is in, and ends the sleeper.
  bool seen = false;
  auto stopped = host.run_streaming(
      "stall", {}, {}, [&](std::string_view) { seen = true; }, [&] { return seen; }, true);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, core::ErrorCode::Cancelled);

  // Not among the host's tools: each form fails as a missing tool, and the
  // machine's own `cat` is not taken instead.
  for (auto r : {host.run_input("cat", {}, "x", 10s), host.run_capped("cat", {}, 10s, 5),
                 host.run_streaming("cat", {}, {}, {}, {}, false)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, core::ErrorCode::MissingDependency);
  }
  EXPECT_EQ(tools.calls(), "upper \nflood \nchatty \nflood \nchatty \nhere \nstall \n");
}

// A runner put in place of the real one is handed the options of each form.
TEST(Host, ARunnerIsHandedEachFormsOptions) {
  std::vector<core::exec::RunOptions> seen;
  core::Host host;
  host.runner = [&](std::string_view, const std::vector<std::string>&, std::chrono::nanoseconds,
                    const core::exec::RunOptions& options) {
    seen.push_back(options);
    return core::AppResult<core::exec::CommandOutput>(core::exec::CommandOutput{});
  };
  using namespace std::chrono_literals;
  (void)host.run_input("t", {}, "in", 1s);
  (void)host.run_capped("t", {}, 1s, 7);
  (void)host.run_streaming(
      "t", {}, {{"K", "V"}}, {}, [] { return false; }, false, "/w");
  (void)host.run_streaming(
      "t", {}, {}, {}, [] { return false; }, true);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].input.value_or(""), "in");
  EXPECT_FALSE(seen[0].streamed);
  EXPECT_EQ(seen[1].max_stdout.value_or(0), 7u);
  EXPECT_FALSE(seen[1].input.has_value());
  EXPECT_TRUE(seen[2].streamed);
  EXPECT_EQ(seen[2].env, (core::exec::EnvPairs{{"K", "V"}}));
  EXPECT_EQ(seen[2].workdir.value_or(""), "/w");
  EXPECT_FALSE(seen[2].cancelled);  // not cancellable: never asked
  EXPECT_TRUE(seen[3].cancelled);
}

TEST(Host, TheRealHostRunsRealToolsAndReadsRealClocks) {
  const core::Host& host = core::host();
  ASSERT_TRUE(host.has_tool("true"));
  auto out = host.run("true", {}, std::chrono::seconds(10));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->code, 0);
  auto fed = host.run_input("cat", {}, "fed", std::chrono::seconds(10));
  ASSERT_TRUE(fed.ok());
  EXPECT_EQ(fed->out, "fed");
  const int64_t before = core::util::now_ms_system();
  const int64_t wall = host.wall_ms();
  EXPECT_GE(wall, before);
  EXPECT_LE(wall, core::util::now_ms_system());
  const int64_t mono = host.mono_ms();
  EXPECT_LE(mono, host.mono_ms());
}

}  // namespace
