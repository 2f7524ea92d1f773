#pragma once
// Whole-program queries with a private home: HOME, data and configuration
// folders below one temporary folder, and the same program inside a private
// mount namespace with fixture tools over /usr/local/sbin (tests/ns/run).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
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

  nlohmann::json query(const std::string& name) {
    auto r = run_program({"--query", name});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // Null when no namespace can be made here (exit 77).
  nlohmann::json in_namespace(const std::string& name) {
    std::vector<std::string> args = {"--tools", fixture(tools_).string()};
    for (const auto& h : hide_) args.insert(args.end(), {"--hide", h});
    args.insert(args.end(), {"--", program(), "--query", name});
    auto r = core::exec::run(tests_file("ns/run"), args, limit_);
    EXPECT_TRUE(r);
    if (!r || r->code == 77) return nullptr;
    EXPECT_EQ(r->code, 0) << r->stderr;
    return r->code == 0 ? nlohmann::json::parse(r->stdout) : nlohmann::json();
  }

 private:
  std::string tools_;
  std::vector<std::string> hide_;
  std::chrono::seconds limit_;
};

}  // namespace zorq_test
