// The ports the application fills for the layers below it: an automation rule
// reaches the action pipeline through the installed starter, which refuses
// what is no action exactly as the pipeline does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ports.hpp"
#include "core/ports.hpp"
#include "actions/automation/runner.hpp"

namespace {
using nlohmann::json;

TEST(AppPorts, AutomationStartsActionsThroughTheInstalledStarter) {
  app::install_ports();
  ASSERT_NE(core::ports::action_starter(), nullptr);
  // A second fill keeps the first.
  core::ports::set_action_starter([](const json&) -> core::AppResult<std::string> { return std::string("t-other"); });

  struct Case {
    json action;
    std::string message;
  };
  const Case cases[] = {
      {json::object(), "missing field `kind`"},
      {json{{"type", "apt_upgrade"}}, "missing field `kind`"},
      {json{{"kind", "no_such_kind"}}, ""},
  };
  for (const auto& c : cases) {
    auto r = automation::start_action(c.action);
    ASSERT_FALSE(r) << c.action.dump();
    EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput) << c.action.dump();
    if (!c.message.empty()) EXPECT_EQ(r.error().message, c.message);
    else EXPECT_NE(r.error().message.find("no_such_kind"), std::string::npos) << r.error().message;
  }
}

}  // namespace
