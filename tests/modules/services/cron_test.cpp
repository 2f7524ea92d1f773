// Cron: the user crontab rows, the system files of a fixture root, the
// periodic folders, the toggled text, and the crontab read through a fake.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/services/cron.hpp"
#include "modules/services/fake_crontab.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

TEST(ServicesCron, UserRows) {
  const std::string crontab =
      "# a plain comment\n"                  // 0 plain comment
      "MAILTO=me@example.com\n"             // 1 variable: a row, no job
      "\n"                                  // 2
      "# 0 5 * * 1 tar -zcf /var/backups/home.tgz /home/\n"  // 3 commented job
      "## 0 5 * * 1 never a row\n"          // 4
      "  #   # PATH=/usr/bin\n"             // 5 commented assignment
      "*/10 * * * * /usr/bin/sync --token=ghp_abcdefghijklmnopqrstuvwxyz0123456789\n"  // 6
      "@reboot /usr/bin/warmup\n"           // 7 two fields, still a job
      "0 1 * * * env A=1 /bin/true\n"       // 8 a job shape holding "="
      " \t \n"                              // 9
      "#@daily /bin/clean\r\n";             // 10
  const json rows = services::user_cron_rows(crontab);
  std::vector<json> got(rows.begin(), rows.end());
  ASSERT_EQ(got.size(), 6u) << rows.dump();
  EXPECT_EQ(rows[0], (json{{"line_no", 1}, {"entry", "MAILTO=me@example.com"}, {"enabled", true}, {"is_job", false}}));
  EXPECT_EQ(rows[1], (json{{"line_no", 3}, {"entry", "0 5 * * 1 tar -zcf /var/backups/home.tgz /home/"},
                           {"enabled", false}, {"is_job", true}}));
  EXPECT_EQ(rows[2]["line_no"], 6);
  EXPECT_EQ(rows[2]["entry"].get<std::string>().find("ghp_"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3], (json{{"line_no", 7}, {"entry", "@reboot /usr/bin/warmup"}, {"enabled", true}, {"is_job", true}}));
  EXPECT_EQ(rows[4], (json{{"line_no", 8}, {"entry", "0 1 * * * env A=1 /bin/true"}, {"enabled", true}, {"is_job", false}}));
  EXPECT_EQ(rows[5], (json{{"line_no", 10}, {"entry", "@daily /bin/clean"}, {"enabled", false}, {"is_job", true}}));
  EXPECT_EQ(services::user_cron_rows(""), json::array());
  EXPECT_EQ(services::user_cron_rows(" \n\t\n"), json::array());
}

TEST(ServicesCron, SystemFilesAndPeriodicFolders) {
  zorq_test::TempDir home;
  zorq_test::ScopedEnv env("HOME", home.path.c_str());
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};  // no crontab: no user rows
  const json d = services::cron(none.host(zorq_test::fixture("services/cron"))).value["data"];
  EXPECT_EQ(d["user"], json::array());
  std::vector<std::string> lines;
  for (const auto& r : d["system"]) lines.push_back(r["file"].get<std::string>() + "|" + r["entry"].get<std::string>());
  ASSERT_EQ(lines.size(), 6u) << d["system"].dump();
  EXPECT_EQ(lines[0], "/etc/crontab|17 *\t* * *\troot\tcd / && run-parts --report /etc/cron.hourly");
  EXPECT_EQ(lines[2].substr(0, 35), "/etc/crontab|@reboot root /usr/loca");
  EXPECT_EQ(lines[2].find("ghp_"), std::string::npos);
  // cron.d in listing order, hidden files too; MAILTO= is the environment.
  std::vector<std::string> rest(lines.begin() + 3, lines.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest[0], "/etc/cron.d/.hidden-job|*/5 * * * * root /usr/bin/check");
  EXPECT_EQ(rest[1].substr(0, 33), "/etc/cron.d/e2scrub_all|10 3 * * ");

  ASSERT_EQ(d["periodic"].size(), 4u);
  const char* periods[] = {"hourly", "daily", "weekly", "monthly"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d["periodic"][i]["period"], periods[i]);
  std::vector<std::string> daily = d["periodic"][1]["scripts"];
  std::sort(daily.begin(), daily.end());
  EXPECT_EQ(daily, (std::vector<std::string>{".placeholder.bak", "apt-compat", "dpkg"}));
  EXPECT_EQ(d["periodic"][0]["scripts"], json::array());  // missing folder
  EXPECT_EQ(d["periodic"][2]["scripts"], json::array());  // only .placeholder
  EXPECT_EQ(d["note"].get<std::string>().substr(0, 20), "User cron jobs can b");
}

TEST(ServicesCron, ToggledText) {
  struct Case {
    const char* text;
    uint64_t line;
    bool enabled;
    const char* out;  // nullptr: "line"
  } cases[] = {
      {"a\n  * * * * * job\n", 1, false, "a\n#   * * * * * job\n"},
      {"##  * * * * * job\n", 0, true, "* * * * * job\n"},
      {"  * * * * * job  \n", 0, true, "* * * * * job  \n"},
      {"# done\n", 0, false, "# done\n"},
      {"\n", 0, false, "# \n"},
      {"a\r\nb\r\n", 0, false, "# a\nb\n"},
      {"a\nb", 1, true, "a\nb\n"},
      {"a\nb\n", 2, true, nullptr},
      {"", 0, true, nullptr},
      {"a\n", UINT64_MAX, false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = services::toggled_crontab(c.text, c.line, c.enabled);
    if (!c.out) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, "line");
      EXPECT_EQ(r.error().code, core::ErrorCode::InvalidInput);
    } else {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.out) << c.text;
    }
  }
}

TEST(ServicesCron, UserCrontabFromTheFake) {
  zorq_test::FakeCrontab fake;
  EXPECT_EQ(services::user_crontab(fake.tools.host()), "");  // none yet: crontab exits 1
  fake.set("# c\n* * * * * /bin/true\n");
  EXPECT_EQ(services::user_crontab(fake.tools.host()), "# c\n* * * * * /bin/true\n");
  EXPECT_EQ(services::crontab_lines(services::user_crontab(fake.tools.host())).size(), 2u);
}
