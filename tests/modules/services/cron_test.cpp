// Cron: the user crontab rows, the system files of a fixture root, the
// periodic folders, and the toggle through a fake crontab that keeps the
// crontab in a file and records what it was given.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/cron.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

// `crontab -l` prints the kept crontab (exit 1 when there is none);
// `crontab -` replaces it with its input and appends the input to input.log.
struct SvcFakeCrontab {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  std::filesystem::path store() const { return tools.dir.path / "crontab.txt"; }
  std::string program() const { return (tools.dir.path / "crontab").string(); }
  SvcFakeCrontab() {
    const std::string s = store().string(), log = (tools.dir.path / "input.log").string();
    tools.add("crontab",
              "case \"$1\" in\n"
              "  -l) [ -f '" + s + "' ] || { echo 'no crontab for root' >&2; exit 1; }; cat '" + s + "';;\n"
              "  -) cat > '" + s + ".new' && cat '" + s + ".new' >> '" + log + "' && mv '" + s + ".new' '" + s + "';;\n"
              "esac\n");
  }
  void set(const std::string& text) const { zorq_test::write_file(store(), text); }
  std::string text() const { return zorq_test::read_file(store()); }
};

}  // namespace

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

TEST(ServicesCron, ToggleInstallsThroughCrontabAndVerifies) {
  SvcFakeCrontab fake;
  fake.set("MAILTO=me\n  0 5 * * * /bin/backup\n# 1 1 * * * /bin/old\n");
  auto r = services::cron_toggle(fake.tools.host(), 1, false, fake.program());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (json{{"verification", {{"status", "verified"}, {"detail", "Crontab updated"}}}}));
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n# 1 1 * * * /bin/old\n");
  r = services::cron_toggle(fake.tools.host(), 2, true, fake.program());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n1 1 * * * /bin/old\n");
  // Disabling an already commented line rewrites the same text.
  r = services::cron_toggle(fake.tools.host(), 1, false, fake.program());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "verified");
  EXPECT_EQ(fake.text(), "MAILTO=me\n#   0 5 * * * /bin/backup\n1 1 * * * /bin/old\n");
  EXPECT_EQ(services::cron_toggle(fake.tools.host(), 3, true, fake.program()).error().message, "line");
}

TEST(ServicesCron, CrontabThatIgnoresTheChangeFailsVerification) {
  SvcFakeCrontab fake;
  fake.set("0 5 * * * /bin/backup\n");
  // Accepts the input, keeps the old crontab.
  fake.tools.add("keeper", "cat > /dev/null\n");
  auto r = services::cron_toggle(fake.tools.host(), 0, false, (fake.tools.dir.path / "keeper").string());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["verification"]["status"], "failed");
}

TEST(ServicesCron, RefusalBeforeReadingIsAnErrorNotASignal) {
  SvcFakeCrontab fake;
  // More than a pipe holds, so the writer meets a closed pipe.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "0 5 * * * /bin/backup-" + std::to_string(i) + "\n";
  fake.set(big);
  fake.tools.add("refuser", "echo 'crontab: not allowed; password=hunter2' >&2\nexit 1\n");
  auto r = services::cron_toggle(fake.tools.host(), 0, false, (fake.tools.dir.path / "refuser").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, core::ErrorCode::CommandFailed);
  EXPECT_EQ(r.error().message, "crontab rejected the change");
  ASSERT_TRUE(r.error().detail);
  EXPECT_NE(r.error().detail->find("crontab: not allowed"), std::string::npos);
  EXPECT_EQ(r.error().detail->find("hunter2"), std::string::npos) << *r.error().detail;
  EXPECT_EQ(fake.text(), big);  // untouched
}

TEST(ServicesCron, UserCrontabFromTheFake) {
  SvcFakeCrontab fake;
  EXPECT_EQ(services::user_crontab(fake.tools.host()), "");  // none yet: crontab exits 1
  fake.set("# c\n* * * * * /bin/true\n");
  EXPECT_EQ(services::user_crontab(fake.tools.host()), "# c\n* * * * * /bin/true\n");
  EXPECT_EQ(services::crontab_lines(services::user_crontab(fake.tools.host())).size(), 2u);
}
