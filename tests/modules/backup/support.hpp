#pragma once
// What the backup tests share: private configuration and data folders with
// job saving and the backup history, and a sink that keeps what a run said.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_fwd.hpp"
#include "core/tasks.hpp"
#include "support/fixtures.hpp"

namespace backup_test {

// Keeps the log lines and stages; answers "cancelled" from its
// `cancel_after`th question on (never while negative).
struct Sink : core::tasks::ProgressSink {
  std::vector<std::string> logs, stages;
  int cancel_after = -1;
  mutable int asked = 0;
  void log(std::string_view l) override { logs.emplace_back(l); }
  void progress(std::optional<double>, std::string_view s) override { stages.emplace_back(s); }
  bool cancelled() const override { return cancel_after >= 0 && asked++ >= cancel_after; }
};

// Each test has its own configuration and data folders below `dir`.
class Folders : public ::testing::Test {
 protected:
  zorq_test::TempDir dir;
  zorq_test::ScopedEnv cfg{"ZORQ_CONFIG_DIR", (dir.path / "cfg").c_str()};
  zorq_test::ScopedEnv data{"ZORQ_DATA_DIR", (dir.path / "data").c_str()};

  // Saves the job; its id, or "" after a recorded failure.
  std::string save(core::json job);
  // The newest history lines first.
  std::vector<core::json> history();
};

}  // namespace backup_test
