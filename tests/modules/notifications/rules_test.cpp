// Alert rules: the masked webhook address and the file they live in.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store.hpp"
#include "modules/notifications/rules.hpp"
#include "support/notifications.hpp"

using core::json;
namespace fs = std::filesystem;

namespace {

class AlertRules : public notif_test::NotifTest {
 protected:
  fs::path file() const { return cfg_ / "alert-rules.json"; }
};

}  // namespace

TEST(AlertRulesMask, SchemeHostAndEllipsis) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://hooks.example.com/T0/SECRET", "https://hooks.example.com/\u2026"},
      {"http://localhost:8080/relay", "http://localhost:8080/\u2026"},
      {"hooks.example.com/x/y", "https://hooks.example.com/\u2026"},
      {"https://host-only", "https://host-only/\u2026"},
      {"", "https:///\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(notifications::mask_url(c.url), c.shown) << c.url;
}

TEST_F(AlertRules, DamagedFilesAreSetAsideForTheDefaults) {
  const std::string bodies[] = {
      "{",
      R"({"cpu_high_pct": 90})",  // required fields missing
      R"([1, 2, 3])",
  };
  for (const auto& text : bodies) {
    zorq_test::write_file(file(), text);
    auto r = notifications::load_rules();
    EXPECT_EQ(r, notifications::Rules::defaults()) << text;
    EXPECT_FALSE(fs::exists(file())) << text;
    ASSERT_FALSE(core::store::damaged_copies(file()).empty());
    EXPECT_EQ(zorq_test::read_file(core::store::damaged_copies(file()).back()), text);
  }
}
