#pragma once
// What the arm tables of the planner tests share: an action text planned on a
// machine, and a whole plan compared as JSON with the defaults of a fresh plan
// filled in.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/action.hpp"
#include "actions/plan/arms.hpp"
#include "actions/plan/planner.hpp"

namespace plan_support {

using nlohmann::json;

inline core::AppResult<actions::Plan> plan_text(const std::string& text, const actions::plan::Machine& m) {
  auto action = actions::Action::from_text(text);
  if (!action) return std::move(action).error();
  return actions::plan::plan(*action, m);
}

inline json step(std::string prog, std::vector<std::string> args, std::string progress = "lines") {
  return {{"prog", std::move(prog)}, {"args", std::move(args)}, {"progress", std::move(progress)}};
}

// The fields of a fresh plan of `module`, overridden by `fields`. Without
// "commands" in `fields` the command lines are not compared (their routine
// has tests of its own).
inline json expected_plan(const std::string& module, const json& fields) {
  json p = {{"module", module},          {"details", json::array()}, {"warnings", json::array()},
            {"risk", "low"},             {"privileged", false},      {"polkit", false},
            {"cancellable", false},      {"confirm_phrase", nullptr}, {"steps", json::array()},
            {"native", false},           {"recovery", nullptr},      {"undo", nullptr}};
  for (const auto& [k, v] : fields.items()) p[k] = v;
  return p;
}

struct PlanCase {
  std::string action;
  json plan;  // from expected_plan
};

struct RefusalCase {
  std::string action;
  core::ErrorCode code;
  std::string message;
  std::string recovery = "";
};

inline void expect_plans(const std::vector<PlanCase>& cases, const actions::plan::Machine& m) {
  for (const auto& c : cases) {
    auto r = plan_text(c.action, m);
    ASSERT_TRUE(r) << c.action << ": " << r.error().message;
    json got = json::parse(r->serialize());
    if (!c.plan.contains("commands")) got.erase("commands");
    EXPECT_EQ(got, c.plan) << c.action;
  }
}

inline void expect_refusals(const std::vector<RefusalCase>& cases, const actions::plan::Machine& m) {
  for (const auto& c : cases) {
    auto r = plan_text(c.action, m);
    ASSERT_FALSE(r) << c.action << " was planned";
    EXPECT_EQ(r.error().code, c.code) << c.action;
    EXPECT_EQ(r.error().message, c.message) << c.action;
    EXPECT_EQ(r.error().recovery.value_or(""), c.recovery) << c.action;
    EXPECT_FALSE(r.error().detail) << c.action;
  }
}

// Tables written with JSON actions: a refusal as its whole error record, a
// plan as the members that differ from a fresh one, its steps seen through
// the command lines (steps are checked to keep the runner's defaults).
struct JsonRefusal {
  json action;
  json error;
};

struct JsonPlan {
  json action;
  json changes;
};

inline json invalid(const std::string& message) { return {{"code", "invalid_input"}, {"message", message}}; }
inline json protect(const std::string& message) { return {{"code", "protected"}, {"message", message}}; }
inline json missing(const std::string& tool, const std::string& package) {
  return {{"code", "missing_dependency"},
          {"message", "'" + tool + "' is not installed"},
          {"recovery", "Install it with: sudo apt install " + package}};
}

inline void expect_refusals(std::span<const JsonRefusal> rows, const actions::plan::Machine& m) {
  for (const auto& row : rows) {
    auto r = plan_text(row.action.dump(), m);
    if (r) {
      ADD_FAILURE() << row.action.dump() << " was planned: " << r->serialize();
      continue;
    }
    EXPECT_EQ(json::parse(r.error().to_json_text()), row.error) << row.action.dump();
  }
}

inline void expect_plans(const std::string& module, std::span<const JsonPlan> rows, const actions::plan::Machine& m) {
  for (const auto& row : rows) {
    auto r = plan_text(row.action.dump(), m);
    if (!r) {
      ADD_FAILURE() << row.action.dump() << " refused: " << r.error().to_json_text();
      continue;
    }
    json want = expected_plan(module, row.changes);
    want.erase("steps");
    if (!want.contains("commands")) want["commands"] = json::array();
    json got = json::parse(r->serialize());
    got.erase("steps");
    EXPECT_EQ(got, want) << row.action.dump();
    for (const auto& s : r->steps) {
      EXPECT_EQ(s.ok_codes, std::vector<int32_t>{0}) << row.action.dump();
      EXPECT_TRUE(s.env.empty() && !s.stdin_secret && s.progress == actions::ProgressParser::Lines) << row.action.dump();
    }
  }
}

}  // namespace plan_support
