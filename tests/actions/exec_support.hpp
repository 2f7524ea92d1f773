#pragma once
// Shared by the execution tests: a sink that records what executors report,
// and small scripts standing in for programs.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/tasks.hpp"
#include "support/fixtures.hpp"

namespace zorq_exec_test {

struct Report {
  std::optional<double> percent;
  std::string stage;
};

class RecordingSink : public core::tasks::ProgressSink {
 public:
  void log(std::string_view line) override {
    std::lock_guard l(mu);
    logs.emplace_back(line);
  }
  void progress(std::optional<double> percent, std::string_view stage) override {
    std::lock_guard l(mu);
    reports.push_back({percent, std::string(stage)});
  }
  bool cancelled() const override { return cancel.load(); }
  void set_cancellable(bool c) override {
    std::lock_guard l(mu);
    cancellable.push_back(c);
  }
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<Report> reports;
  std::vector<bool> cancellable;
  std::atomic<bool> cancel{false};
};

// An executable shell script at dir/name.
inline std::string make_script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  auto p = dir / name;
  zorq_test::write_file(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p.string();
}

}  // namespace zorq_exec_test

#include <sys/mount.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/exec.hpp"

namespace zorq_exec_test {

// Tests that mount over system folders run again, alone, inside a private
// mount namespace, so nothing they mount is seen outside. The outer run waits
// for the inner one and reports its result. Without namespaces the test
// is skipped, or fails when CI is set.
enum class NamespaceRun { Inside, Unavailable, Done };
inline NamespaceRun private_namespace_run() {
  if (std::getenv("ZQ_PRIVATE_NS")) return NamespaceRun::Inside;
  auto probe = core::exec::run("unshare", {"-m", "--propagation", "private", "true"}, std::chrono::seconds(30));
  if (!probe || probe->code != 0) {
    if (!std::getenv("CI")) return NamespaceRun::Unavailable;
    ADD_FAILURE() << "no private mount namespace";
    return NamespaceRun::Done;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string lines;
  auto r = core::exec::run_streaming(
      "unshare", {"-m", "--propagation", "private", self, filter}, {{"ZQ_PRIVATE_NS", "1"}},
      [&](std::string_view l) { lines.append(l).push_back('\n'); }, {}, false);
  EXPECT_TRUE(r && r->code == 0) << lines;
  return NamespaceRun::Done;
}
#define ZQ_IN_PRIVATE_NAMESPACE()                                                   \
  do {                                                                              \
    auto zq_ns = ::zorq_exec_test::private_namespace_run();                         \
    if (zq_ns == ::zorq_exec_test::NamespaceRun::Unavailable)                       \
      GTEST_SKIP() << "no private mount namespace";                                 \
    if (zq_ns == ::zorq_exec_test::NamespaceRun::Done) return;                      \
  } while (0)

// A fresh tmpfs over a folder (inside the private namespace only).
inline void mount_tmpfs(const std::filesystem::path& where) {
  ASSERT_EQ(::mount("tmpfs", where.c_str(), "tmpfs", 0, "mode=0755"), 0) << where;
}

}  // namespace zorq_exec_test
