/*
 * Gives the automation tests their rules and their view of the results. A rule starts as a JSON
 * patch over a complete default, is saved through the module's own functions, and is read back
 * with the notes and run lines after the tasks have ended.
 */
#include "support.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "core/tasks.hpp"
#include "modules/automation/runs.hpp"
#include "modules/notifications/centre.hpp"

namespace auto_test {

void AutoTest::SetUp() { NotifTest::SetUp(); }

void AutoTest::TearDown() {
  // Tasks must end before the base fixture is torn down, as they may still be writing to its
  // private folders.
  wait_tasks();
  NotifTest::TearDown();
}

automation::Automation AutoTest::rule(const json& patch) {
  json j = {{"id", "r1"},
            {"name", "Rule one"},
            {"trigger", {{"type", "event"}, {"event", "app_started"}}},
            {"action", {{"type", "notify"}, {"message", "hello"}}}};
  // Nested objects merge key by key: a patch that sets only the action's type keeps the "hello"
  // message unless it sets that to null.
  if (patch.is_object()) j.merge_patch(patch);
  auto r = automation::Automation::deserialize_value(j);
  EXPECT_TRUE(r) << j.dump();
  return r ? *r : automation::Automation{};
}

void AutoTest::store(const std::vector<automation::Automation>& rules) {
  ASSERT_TRUE(automation::save_list(rules));
}

std::vector<automation::Automation> AutoTest::stored() { return automation::load(); }

automation::Automation AutoTest::stored_rule(const std::string& id) {
  for (auto& r : automation::load())
    if (r.id == id) return r;
  ADD_FAILURE() << "no rule " << id;
  return {};
}

std::vector<core::store::Note> AutoTest::notes() {
  std::vector<core::store::Note> out;
  // Copies the list inside the callback, so callers hold their own notes.
  notifications::with_notes([&](std::vector<core::store::Note>& n) { out = n; });
  return out;
}

std::vector<json> AutoTest::runs() { return automation::runs_log().read_recent(1000); }

void AutoTest::wait_tasks() {
  zorq_test::eventually([] { return core::tasks::running_count() == 0; }, std::chrono::seconds(60),
                        std::chrono::milliseconds(5));
  EXPECT_EQ(core::tasks::running_count(), 0u);
}

}  // namespace auto_test
