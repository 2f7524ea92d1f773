#pragma once
// What the automation tests share: the notification tests' private folders
// and tool folder, rules written straight into automations.json, and waits
// for the runs a test started.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/store/alerts.hpp"
#include "modules/automation/rules.hpp"
#include "support/notifications.hpp"

namespace auto_test {

using nlohmann::json;

class AutoTest : public notif_test::NotifTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A rule from a JSON patch over a notify rule "r1" on "app_started".
  static automation::Automation rule(const json& patch);
  void store(const std::vector<automation::Automation>& rules);
  std::vector<automation::Automation> stored();
  automation::Automation stored_rule(const std::string& id);
  std::vector<core::store::Note> notes();
  std::vector<json> runs();
  // Waits until no task of this process runs (at most 60 s).
  static void wait_tasks();
};

}  // namespace auto_test
