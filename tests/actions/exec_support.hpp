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
