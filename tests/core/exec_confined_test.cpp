// Confined runs: the given environment only, no gain of rights, a bound on
// standard output.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exec.hpp"
#include "core/exec/child.hpp"
#include "core/exec/confined.hpp"
#include "core/util/text.hpp"
#include "support/fixtures.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path confined_script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  zorq_test::write_file(p, "#!/bin/sh\n" + body);
  ::chmod(p.c_str(), 0755);
  return p;
}

std::string confined_nnp_of_self() {
  const std::string status = zorq_test::read_file("/proc/self/status");
  for (auto line : core::util::split_lines(status))
    if (line.starts_with("NoNewPrivs:")) return core::util::trim(line.substr(11));
  return "?";
}

core::exec::Confinement confined_base() {
  core::exec::Confinement c;
  c.env = {{"PATH", "/usr/bin:/bin"}, {"ZZ_ONLY", "v w"}};
  return c;
}

// Both ways of waiting for the child: pidfd and status polling.
class Confined : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { core::exec::detail::set_pidfd_enabled(GetParam()); }
  void TearDown() override { core::exec::detail::set_pidfd_enabled(true); }
  zorq_test::TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Wait, Confined, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "pidfd" : "polling"; });

}  // namespace

TEST_P(Confined, EnvironmentIsExactlyTheGivenOneAndRightsCannotBeRaised) {
  // The test's own environment carries a variable that must not leak.
  zorq_test::ScopedEnv leak("ZZ_LEAK", "secret");
  auto p = confined_script(dir.path, "show",
                           "env | cut -d= -f1 | sort | paste -sd, -\n"
                           "awk '/^NoNewPrivs/{print $2}' /proc/self/status\n"
                           "echo \"$ZZ_ONLY|$1|$2\"\n"
                           "cat\n");
  auto r = core::exec::run(p.string(), {"a b", ""}, 10s, confined_base());
  ASSERT_TRUE(r) << r.error().message;
  // PWD is set by the shell itself; everything else must come from us.
  auto lines = core::util::split_lines(r->out);
  ASSERT_EQ(lines.size(), 3u) << r->out;
  EXPECT_EQ(lines[0], "PATH,PWD,ZZ_ONLY");
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], "v w|a b|");
  EXPECT_EQ(r->code, 0);

  auto open = confined_base();
  open.no_new_privs = false;
  auto o = core::exec::run(p.string(), {}, 10s, open);
  ASSERT_TRUE(o);
  EXPECT_EQ(core::util::split_lines(o->out).at(1), confined_nnp_of_self());
}

TEST_P(Confined, OutputCapKillsTheChildAndMarksTheCut) {
  auto c = confined_base();
  c.max_stdout = 4u << 20;
  auto big = confined_script(dir.path, "big", "head -c 5242880 /dev/zero | tr '\\0' x\n");
  auto r = core::exec::run(big.string(), {}, 10s, c);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->stdout_cut);
  EXPECT_EQ(r->out.size(), 4u << 20);

  auto exact = confined_script(dir.path, "exact", "head -c 4194304 /dev/zero | tr '\\0' x\n");
  auto e = core::exec::run(exact.string(), {}, 10s, c);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->stdout_cut);
  EXPECT_EQ(e->out.size(), 4u << 20);
}

TEST_P(Confined, StartFailuresAndTimeLimit) {
  struct Case {
    std::string what;
    fs::path path;
  };
  zorq_test::write_file(dir.path / "plain", "#!/bin/sh\necho hi\n");
  for (const Case& c : {Case{"missing", dir.path / "absent"}, Case{"not executable", dir.path / "plain"},
                        Case{"a folder", dir.path}}) {
    auto r = core::exec::run(c.path.string(), {}, 10s, confined_base());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, core::ErrorCode::CommandFailed) << c.what;
    EXPECT_TRUE(r.error().message.starts_with("failed to start")) << c.what << ": " << r.error().message;
  }
  auto slow = confined_script(dir.path, "slow", "exec sleep 30\n");
  auto t = core::exec::run(slow.string(), {}, 200ms, confined_base());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, core::ErrorCode::Timeout);
}
