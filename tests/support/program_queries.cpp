/*
 * Runs the built program for one query and parses what it prints as JSON, either directly or
 * through the namespace script; a failed run gives null.
 */
#include "support/program_queries.hpp"

#include <nlohmann/json.hpp>

#include "core/exec.hpp"

namespace zorq_test {

core::json ProgramQueries::query(const std::string& name) {
  auto r = run_program({"--query", name});
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  return r.status == 0 ? core::json::parse(r.out) : core::json();
}

core::json ProgramQueries::in_namespace(const std::string& name) {
  std::vector<std::string> args = {"--tools", fixture(tools_).string()};
  for (const auto& h : hide_) args.insert(args.end(), {"--hide", h});
  args.insert(args.end(), {"--", program(), "--query", name});
  auto r = core::exec::run(tests_file("ns/run"), args, limit_);
  EXPECT_TRUE(r);
  // Exit 77 records no failure; other nonzero codes end in null too, with one.
  if (!r || r->code == 77) return nullptr;
  EXPECT_EQ(r->code, 0) << r->err;
  return r->code == 0 ? core::json::parse(r->out) : core::json();
}

}  // namespace zorq_test
