#pragma once
// Private configuration and data folders per test, and an empty preference cache.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

struct AppFolders : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("ZORQ_CONFIG_DIR", (dir.path / "config").c_str(), 1);
    setenv("ZORQ_DATA_DIR", (dir.path / "data").c_str(), 1);
    app::drop_cached_prefs();
  }
  void TearDown() override { app::drop_cached_prefs(); }
  std::filesystem::path data() const { return dir.path / "data"; }
  std::filesystem::path settings() const { return dir.path / "config/settings.json"; }
};

}  // namespace zorq_test
