#pragma once
// Arm tables: each row an action and either the exact error record it is
// refused with or the whole plan it gets (as JSON, steps left to the command
// preview). Rows that break several checks show which check comes first.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"

namespace plan_expect {

using nlohmann::json;

inline core::AppResult<actions::Plan> preview(const json& action, const actions::plan::Machine& m) {
  auto a = actions::Action::from_text(action.dump());
  if (!a) return std::move(a).error();
  return actions::plan::plan(*a, m);
}

inline json invalid(const std::string& message) { return {{"code", "invalid_input"}, {"message", message}}; }
inline json protect(const std::string& message) { return {{"code", "protected"}, {"message", message}}; }
inline json missing(const std::string& tool, const std::string& package) {
  return {{"code", "missing_dependency"},
          {"message", "'" + tool + "' is not installed"},
          {"recovery", "Install it with: sudo apt install " + package}};
}

struct Refusal {
  json action;
  json error;  // the whole error record
};

struct Planned {
  json action;
  json changes;  // the members that differ from a fresh plan of the module
};

inline void expect_refusals(std::span<const Refusal> rows, const actions::plan::Machine& m) {
  for (const auto& row : rows) {
    auto r = preview(row.action, m);
    if (r) {
      ADD_FAILURE() << row.action.dump() << " was planned: " << r->serialize();
      continue;
    }
    EXPECT_EQ(json::parse(r.error().to_json_text()), row.error) << row.action.dump();
  }
}

inline void expect_plans(const std::string& module, std::span<const Planned> rows, const actions::plan::Machine& m) {
  for (const auto& row : rows) {
    auto r = preview(row.action, m);
    if (!r) {
      ADD_FAILURE() << row.action.dump() << " refused: " << r.error().to_json_text();
      continue;
    }
    json want = {{"module", module},       {"details", json::array()}, {"warnings", json::array()},
                 {"risk", "low"},          {"privileged", false},      {"polkit", false},
                 {"cancellable", false},   {"confirm_phrase", nullptr}, {"native", false},
                 {"recovery", nullptr},    {"undo", nullptr},          {"commands", json::array()}};
    want.update(row.changes);
    json got = json::parse(r->serialize());
    got.erase("steps");
    EXPECT_EQ(got, want) << row.action.dump();
    for (const auto& s : r->steps) {
      EXPECT_EQ(s.ok_codes, std::vector<int32_t>{0}) << row.action.dump();
      EXPECT_TRUE(s.env.empty() && !s.stdin_secret && s.progress == actions::ProgressParser::Lines) << row.action.dump();
    }
  }
}

}  // namespace plan_expect
