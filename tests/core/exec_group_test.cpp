#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/exec.hpp"

namespace {

// Alive: present and not yet a zombie waiting for whoever adopted it.
bool eg_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(StreamingGroup, CancelStopsWhatTheChildStarted) {
  pid_t grandchild = -1;
  auto r = core::exec::run_streaming(
      "sh", {"-c", "sleep 300 & echo $!; wait"}, {},
      [&](std::string_view line) { grandchild = static_cast<pid_t>(std::stol(std::string(line))); },
      [&] { return grandchild > 0; }, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::Cancelled);
  ASSERT_GT(grandchild, 0);
  // SIGKILL is delivered at once; the adopting process may take a moment to notice.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (eg_alive(grandchild) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(eg_alive(grandchild));
  if (eg_alive(grandchild)) ::kill(grandchild, SIGKILL);
}

TEST(StreamingGroup, RunsInTheGivenFolder) {
  auto r = core::exec::run_streaming("pwd", {}, {}, {}, {}, false, std::string("/usr/share"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout, "/usr/share\n");
}

}  // namespace
