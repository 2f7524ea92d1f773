// Read-only apt asks kept per package state: a second ask of the same
// question runs nothing, another question or another apt runs its own, and
// a run that failed is asked again.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "modules/software/apt_reads.hpp"

TEST(SoftwareAptReads, KeptPerQuestionUntilTheStateChanges) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  tools.add("apt-cache", "echo \"candidate for $*\"\n");
  tools.add("apt-get", "echo 'E: broken' >&2\nexit 100\n");
  const core::Host host = tools.host();
  const auto limit = std::chrono::seconds(10);
  auto calls = [&] {
    const std::string log = tools.calls();
    return std::count(log.begin(), log.end(), '\n');
  };

  auto first = software::apt_read(host, "apt-cache", {"policy", "a"}, limit);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->out, "candidate for policy a\n");
  EXPECT_EQ(calls(), 1);
  auto again = software::apt_read(host, "apt-cache", {"policy", "a"}, limit);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->out, first->out);
  EXPECT_EQ(again->code, 0);
  EXPECT_EQ(calls(), 1);

  // Another question is its own.
  EXPECT_EQ(software::apt_read(host, "apt-cache", {"policy", "b"}, limit)->out, "candidate for policy b\n");
  EXPECT_EQ(calls(), 2);

  // A failed check is given as it came and asked again next time.
  for (int i = 0; i < 2; ++i) {
    auto check = software::apt_read(host, "apt-get", {"check"}, limit);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->code, 100);
    EXPECT_EQ(check->err, "E: broken\n");
  }
  EXPECT_EQ(calls(), 4);

  // Another apt (another tool folder) is another state.
  zorq_test::FakeTools other(zorq_test::FakeTools::Reach::Host);
  other.add("apt-cache", "echo other\n");
  EXPECT_EQ(software::apt_read(other.host(), "apt-cache", {"policy", "a"}, limit)->out, "other\n");

  // A missing tool is the runner's error.
  zorq_test::FakeTools none(zorq_test::FakeTools::Reach::Host);
  EXPECT_FALSE(software::apt_read(none.host(), "apt-cache", {"policy", "a"}, limit));
}

// Two sections of one report ask the same question at once: the second
// waits for the first's run and takes its answer, so apt reads its package
// lists once.
TEST(SoftwareAptReads, AQuestionAskedWhileItRunsIsRunOnce) {
  zorq_test::TempDir data;
  zorq_test::ScopedEnv env("ZORQ_DATA_DIR", data.path.c_str());
  zorq_test::FakeTools tools(zorq_test::FakeTools::Reach::Host);
  const auto release = tools.dir.path / "release";
  // Held open until released, so the second ask cannot come after the first ended.
  tools.add("apt-mark", "i=0\nwhile [ ! -e '" + release.string() +
                            "' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\necho hello\n");
  const core::Host host = tools.host();
  auto calls = [&] {
    const std::string log = tools.calls();
    return std::count(log.begin(), log.end(), '\n');
  };
  core::AppResult<core::exec::CommandOutput> got[2] = {core::AppError::invalid("not run"),
                                                       core::AppError::invalid("not run")};
  auto ask = [&](int i) { got[i] = software::apt_read(host, "apt-mark", {"showmanual"}, std::chrono::seconds(30)); };
  std::thread first(ask, 0);
  ASSERT_TRUE(zorq_test::eventually([&] { return calls() == 1; }));
  std::thread second(ask, 1);
  // Either it joined the run under way or it started a run of its own.
  EXPECT_TRUE(zorq_test::eventually([&] { return software::apt_reads_waiting() == 1 || calls() == 2; }));
  zorq_test::write_file(release, "");
  first.join();
  second.join();
  EXPECT_EQ(calls(), 1);
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(g->out, "hello\n");
  }
}
