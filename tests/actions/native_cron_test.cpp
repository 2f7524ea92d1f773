// The cron toggle through a fake crontab that keeps the crontab in a file
// and records what it was given.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "actions/native/cron.hpp"
#include "modules/services/fake_crontab.hpp"

using nlohmann::json;

TEST(NativeCron, ToggleInstallsThroughCrontabAndVerifies) {
  zorq_test::FakeCrontab fake;
  fake.set("MAILTO=me\n  0 5 * * * /bin/backup\n# 1 1 * * * /bin/old\n");
  auto r = actions::native::cron_toggle(fake.tools.host(), 1, false, fake.program());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (json{{"verification", {{"status", "verified"}, {"detail", "Crontab updated"}}}}));
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n# 1 1 * * * /bin/old\n");
  r = actions::native::cron_toggle(fake.tools.host(), 2, true, fake.program());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n1 1 * * * /bin/old\n");
  // Disabling an already commented line rewrites the same text.
  r = actions::native::cron_toggle(fake.tools.host(), 1, false, fake.program());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n1 1 * * * /bin/old\n");
  EXPECT_EQ(actions::native::cron_toggle(fake.tools.host(), 3, true, fake.program()).error().message, "line");
}

TEST(NativeCron, CrontabThatIgnoresTheChangeFailsVerification) {
  zorq_test::FakeCrontab fake;
  fake.set("0 5 * * * /bin/backup\n");
  // Accepts the input, keeps the old crontab.
  fake.tools.add("keeper", "cat > /dev/null\n");
  auto r = actions::native::cron_toggle(fake.tools.host(), 0, false, (fake.tools.dir.path / "keeper").string());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "failed");
}

TEST(NativeCron, RefusalBeforeReadingIsAnErrorNotASignal) {
  zorq_test::FakeCrontab fake;
  // More than a pipe holds, so the writer meets a closed pipe.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "0 5 * * * /bin/backup-" + std::to_string(i) + "\n";
  fake.set(big);
  fake.tools.add("refuser", "echo 'crontab: not allowed; password=hunter2' >&2\nexit 1\n");
  auto r = actions::native::cron_toggle(fake.tools.host(), 0, false, (fake.tools.dir.path / "refuser").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::CommandFailed);
  EXPECT_EQ(r.error().message, "crontab rejected the change");
  ASSERT_TRUE(r.error().detail);
  EXPECT_NE(r.error().detail->find("crontab: not allowed"), std::string::npos);
  EXPECT_EQ(r.error().detail->find("hunter2"), std::string::npos) << *r.error().detail;
  EXPECT_EQ(fake.text(), big);  // untouched
}
