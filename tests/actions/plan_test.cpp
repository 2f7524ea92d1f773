// The plan record's builders and its compact JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "actions/plan.hpp"

using actions::Plan;
using actions::ProgressParser;
using actions::Risk;
using actions::Step;

TEST(PlanRecord, FreshPlanWritesAllFifteenMembersInOrder) {
  const Plan p = Plan::make("updates", "Refresh package lists", "Runs apt-get update");
  EXPECT_EQ(p.serialize(),
            R"({"module":"updates","title":"Refresh package lists","summary":"Runs apt-get update",)"
            R"("details":[],"warnings":[],"risk":"low","privileged":false,"polkit":false,)"
            R"("cancellable":false,"confirm_phrase":null,"steps":[],"native":false,"recovery":null,)"
            R"("undo":null,"commands":[]})");
}

TEST(PlanRecord, BuiltPlanGolden) {
  Step fsck = Step::make("fsck", {"-y", "/dev/sdb1"});
  fsck.ok_codes = {0, 1};
  Step secret = Step::make("nmcli", {"--ask", "device", "wifi", "connect", "home"});
  secret.stdin_secret = "hunter2\n";
  secret.env = {{"LC_ALL", "C"}};
  secret.progress = ProgressParser::None;
  Step apt = Step::make("apt-get", {});
  apt.progress = ProgressParser::AptStatusFd;
  Step pct = Step::make("shred", {"-v"});
  pct.progress = ProgressParser::Percent;

  Plan p = Plan::make("storage", "Check \"disk\" \\ é", "line1\nline2\ttab")
               .detail("one")
               .extend_details({"two", "three"})
               .warn("careful")
               .set_confirm("REPAIR")
               .set_recovery("first")
               .set_recovery("Run it again")
               .set_undo("")
               .add_step(fsck)
               .add_step(secret)
               .add_step(apt)
               .add_step(pct);
  p.risk = Risk::Critical;
  p.privileged = true;
  p.polkit = true;
  p.cancellable = true;
  p.native = true;
  p.commands = {"[admin] fsck -y /dev/sdb1"};

  EXPECT_EQ(p.details, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(p.steps[0].ok_codes, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(p.steps[2].ok_codes, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(p.steps[2].progress, ProgressParser::AptStatusFd);

  const std::string text = p.serialize();
  EXPECT_EQ(text,
            R"({"module":"storage","title":"Check \"disk\" \\ é","summary":"line1\nline2\ttab",)"
            R"("details":["one","two","three"],"warnings":["careful"],"risk":"critical",)"
            R"("privileged":true,"polkit":true,"cancellable":true,"confirm_phrase":"REPAIR",)"
            R"("steps":[{"prog":"fsck","args":["-y","/dev/sdb1"],"progress":"lines"},)"
            R"({"prog":"nmcli","args":["--ask","device","wifi","connect","home"],"progress":"none"},)"
            R"({"prog":"apt-get","args":[],"progress":"apt_status_fd"},)"
            R"({"prog":"shred","args":["-v"],"progress":"percent"}],"native":true,)"
            R"("recovery":"Run it again","undo":"","commands":["[admin] fsck -y /dev/sdb1"]})");
  // The secret and the environment never reach the written form.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("LC_ALL"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The text is valid JSON whose keys come out in table order.
  auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"module", "title", "summary", "details", "warnings",
                                            "risk", "privileged", "polkit", "cancellable",
                                            "confirm_phrase", "steps", "native", "recovery",
                                            "undo", "commands"}));
  EXPECT_EQ(parsed["title"], "Check \"disk\" \\ é");
}

TEST(PlanRecord, RiskOrderAndNames) {
  EXPECT_LT(Risk::Low, Risk::Medium);
  EXPECT_LT(Risk::High, Risk::Critical);
  EXPECT_EQ(actions::risk_name(Risk::Medium), "medium");
  EXPECT_EQ(actions::risk_value(Risk::High), nlohmann::json("high"));
  EXPECT_EQ(actions::progress_name(ProgressParser::Lines), "lines");
}
