#pragma once
// Shared pieces of the cleanup tests: a temporary home with the program's
// folders, a sink that keeps the log, and aged files.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/tasks.hpp"
#include "modules/cleanup/categories.hpp"
#include "support/fixtures.hpp"

namespace zorq_cleanup_test {

struct Home {
  zorq_test::TempDir t;
  std::filesystem::path home = t.path / "h";
  zorq_test::ScopedEnv h{"HOME", home.c_str()};
  zorq_test::ScopedEnv c{"ZORQ_CONFIG_DIR", (t.path / "c").c_str()};
  zorq_test::ScopedEnv d{"ZORQ_DATA_DIR", (t.path / "d").c_str()};
  Home() { std::filesystem::create_directories(home); }
};

struct Sink : core::tasks::ProgressSink {
  std::vector<std::string> lines;
  void log(std::string_view l) override { lines.emplace_back(l); }
  void progress(std::optional<double>, std::string_view) override {}
  bool cancelled() const override { return false; }
};

// A file of `bytes` bytes whose access and change times lie `days_old` days back.
inline void aged_file(const std::filesystem::path& p, size_t bytes, int days_old = 0) {
  std::filesystem::create_directories(p.parent_path());
  zorq_test::write_file(p, std::string(bytes, 'x'));
  if (days_old) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days_old) * 86400;
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
  }
}

inline std::set<std::string> item_paths(const std::vector<cleanup::CleanupItem>& items) {
  std::set<std::string> out;
  for (const auto& i : items) out.insert(i.path);
  return out;
}

}  // namespace zorq_cleanup_test
