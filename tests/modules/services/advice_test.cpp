// The advice builder over the three replies it reads.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/services/advice.hpp"

using nlohmann::json;

TEST(ServicesAdvice, OrderAndTexts) {
  // The last entry has no unit. It still produces a recommendation, with a null unit.
  const json failed = {{"data", json::parse(R"([{"unit":"a.service","user":false},{"unit":"b.service","user":true},{"nounit":1}])")}};
  // The second entry has a number for its time and no recommendation, so both parts of its text
  // come out empty.
  const json boot = {{"data", {{"slow_units", json::parse(R"([{"unit":"NetworkManager-wait-online.service","time":"12.345s","recommendation":"Waits."},{"unit":"x.service","time":5}])")}}}};
  // 641728512 bytes divided by 1048576 give exactly 612.0 MB. A negative memory is shown as 0 B,
  // and a missing CPU figure is printed as "null".
  const json heavy = {{"data", {{"excessive", json::parse(R"([{"unit":"big.service","memory":641728512,"avg_cpu_pct_since_boot":0.4},{"unit":"hot.service","memory":-1,"avg_cpu_pct_since_boot":12.0},{"unit":"odd.service","memory":1}])")}}}};
  const json r = services::recommendations_from(failed, boot, heavy);
  EXPECT_EQ(r["policy"],
            "Critical OS services cannot be stopped or disabled from here. Recommendations never change anything "
            "automatically.");
  const json& items = r["recommendations"];
  // Three failed, two slow and three heavy units, in that order and none dropped. The assertion
  // stops the test here, since the lines below index up to 7.
  ASSERT_EQ(items.size(), 8u) << items.dump();
  const std::string failed_text =
      "Failed unit: inspect logs; restart it, or reset the failed state if it is no longer needed.";
  EXPECT_EQ(items[0], (json{{"severity", "warning"}, {"unit", "a.service"}, {"text", failed_text}}));
  EXPECT_EQ(items[1]["unit"], "b.service");
  EXPECT_EQ(items[2]["unit"], nullptr);
  EXPECT_EQ(items[3], (json{{"severity", "info"}, {"unit", "NetworkManager-wait-online.service"},
                            {"text", "Slow at boot (12.345s): Waits."}}));
  EXPECT_EQ(items[4]["text"], "Slow at boot (): ");
  EXPECT_EQ(items[5]["text"], "High resource use: 612.0 MB memory, 0.4% avg CPU since boot");
  EXPECT_EQ(items[6]["text"], "High resource use: 0 B memory, 12.0% avg CPU since boot");
  EXPECT_EQ(items[7]["text"], "High resource use: 1 B memory, null% avg CPU since boot");
}

TEST(ServicesAdvice, EmptyOrOddSources) {
  // Covers a null reply, one without data, and data that is null, empty or a string. Each must
  // give an empty array, not a null or an exception, and the policy text stays.
  for (const json& odd : {json(nullptr), json::object(), json{{"data", nullptr}}, json{{"data", json::object()}},
                          json{{"data", "x"}}}) {
    const json r = services::recommendations_from(odd, odd, odd);
    EXPECT_EQ(r["recommendations"], json::array()) << odd;
    EXPECT_TRUE(r.contains("policy"));
  }
}
