#pragma once
// Captures what the code logs, through the logging facility itself, so tests
// see each line's level and target and nothing reaches the console.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

class LogCapture {
 public:
  LogCapture() { start(); }
  ~LogCapture() { guard_ = core::log::LogGuard(); }

  // "<LEVEL> <target>: <message>" per line, oldest first.
  std::vector<std::string> lines() {
    guard_ = core::log::LogGuard();  // writes out everything queued
    std::vector<std::string> out;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::istringstream in(read_file(f));
      std::string line;
      while (std::getline(in, line)) {
        // Drop the time stamp and the padding of the level.
        auto sp = line.find(' ');
        auto start = line.find_first_not_of(' ', sp == std::string::npos ? line.size() : sp);
        out.push_back(start == std::string::npos ? std::string() : line.substr(start));
      }
    }
    start();
    return out;
  }

 private:
  void start() {
    auto filter = core::log::parse_filter("trace");
    core::log::init_logging_at(dir_.path, "capture", *filter, guard_);
  }
  TempDir dir_;
  core::log::LogGuard guard_;
};

}  // namespace zorq_test
