// Every test program runs with HOME and the two folders pointed at a private
// temporary folder, so no test can touch the real ones.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto root = zorq_test::make_temp_dir("zorq-test-home");
  setenv("HOME", root.c_str(), 1);
  setenv("ZORQ_CONFIG_DIR", (root / ".config/zerlap-orvan").c_str(), 1);
  setenv("ZORQ_DATA_DIR", (root / ".local/share/zerlap-orvan").c_str(), 1);
  setenv("TZ", "UTC", 0);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
