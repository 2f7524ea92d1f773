#pragma once
// Whole-program queries with a private home: HOME, data and configuration
// folders below one temporary folder, and the same program inside a private
// mount namespace with fixture tools over /usr/local/sbin (tests/ns/run).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_fwd.hpp"
#include "support/fixtures.hpp"

namespace zorq_test {

class ProgramQueries : public ::testing::Test {
 protected:
  // The fixture folder of the fake tools, the tools to hide and the time
  // a namespace run may take.
  ProgramQueries(std::string tools, std::vector<std::string> hide, std::chrono::seconds limit)
      : tools_(std::move(tools)), hide_(std::move(hide)), limit_(limit) {}

  TempDir tmp_;
  ScopedEnv home_{"HOME", (tmp_.path / "home").c_str()};
  ScopedEnv data_{"ZORQ_DATA_DIR", (tmp_.path / "data").c_str()};
  ScopedEnv config_{"ZORQ_CONFIG_DIR", (tmp_.path / "config").c_str()};

  core::json query(const std::string& name);
  // Null when no namespace can be made here (exit 77).
  core::json in_namespace(const std::string& name);

 private:
  std::string tools_;
  std::vector<std::string> hide_;
  std::chrono::seconds limit_;
};

}  // namespace zorq_test
