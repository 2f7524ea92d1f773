// One unit: the show-line filter, the plain dependency listing, the exposure
// line, and the handlers against fake systemctl and systemd-analyze that log
// their arguments.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/details.hpp"
#include "support/fixtures.hpp"

using nlohmann::json;

namespace {

std::string svd_fixture(const std::string& name) {
  return zorq_test::read_file(zorq_test::fixture("services/systemd/" + name));
}

// systemctl and systemd-analyze answering for ssh.service from the fixtures.
void svd_fake_systemd(const zorq_test::FakeTools& tools) {
  const std::string dir = zorq_test::fixture("services/systemd").string();
  tools.add("systemctl",
            "[ \"$1\" = --user ] && shift\n"
            "case \"$1 $*\" in\n"
            "  show*) cat '" + dir + "/show-ssh.txt';;\n"
            "  status*) cat '" + dir + "/status-ssh.txt'; exit 3;;\n"
            "  *--reverse*) cat '" + dir + "/rdeps-ssh.txt';;\n"
            "  list-dependencies*) cat '" + dir + "/deps-ssh.txt';;\n"
            "esac\n");
  tools.add("systemd-analyze", "cat '" + dir + "/security-ssh.txt'\nexit 1\n");
}

}  // namespace

TEST(ServicesDetails, ShowLinesKeepTheChosenPropertiesRedacted) {
  const json p = services::unit_properties(svd_fixture("show-ssh.txt"));
  EXPECT_EQ(p.size(), 34u);
  EXPECT_FALSE(p.contains("ExecStart"));
  EXPECT_FALSE(p.contains("Environment"));
  EXPECT_EQ(p["Id"], "ssh.service");
  EXPECT_EQ(p["User"], "");
  EXPECT_EQ(p["MemoryCurrent"], "5341184");

  const json q = services::unit_properties(
      "Description=x=y=z\nDescription=later\nUser=admin password=hunter2\nid=lower\nno equals\n=\n");
  EXPECT_EQ(q["Description"], "later");
  EXPECT_EQ(q["User"].get<std::string>().find("hunter2"), std::string::npos) << q["User"];
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(services::unit_properties("Description=x=y=z\n")["Description"], "x=y=z");
}

TEST(ServicesDetails, DependencyDepthsAndBullets) {
  const json rows = services::dependency_rows(svd_fixture("deps-ssh.txt"));
  EXPECT_EQ(rows, json::parse(R"([
    {"unit":"-.mount","depth":1},{"unit":"system.slice","depth":1},{"unit":"sysinit.target","depth":1},
    {"unit":"apparmor.service","depth":2},{"unit":"dev-hugepages.mount","depth":1},
    {"unit":"systemd-journald.socket","depth":3}])"));
  EXPECT_EQ(services::dependency_rows(""), json::array());
  EXPECT_EQ(services::dependency_rows("ssh.service\n"), json::array());
  EXPECT_EQ(services::dependency_rows("x\r\n  \u25CF foo.service\r\n"), json::parse(R"([{"unit":"foo.service","depth":1}])"));
  // No line is filtered out, not even an empty one.
  EXPECT_EQ(services::dependency_rows("x\n\n"), json::parse(R"([{"unit":"","depth":0}])"));
}

TEST(ServicesDetails, ExposureLineAndLogCount) {
  EXPECT_EQ(services::security_score(svd_fixture("security-ssh.txt")),
            "\u2192 Overall exposure level for ssh.service: 9.6 UNSAFE \U0001F628");
  EXPECT_EQ(services::security_score("a\r\nb\r\n"), "b");
  EXPECT_EQ(services::security_score("\n"), "");
  EXPECT_EQ(services::security_score(""), nullptr);
  struct Case {
    uint64_t lines, n;
  } cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 11}, {200, 200}, {2000, 2000}, {5000, 2000}};
  for (auto c : cases) EXPECT_EQ(services::log_line_count(c.lines), c.n) << c.lines;
}

TEST(ServicesDetails, DetailsRunsEachProgramOnceWithTheUnitAfterDashes) {
  zorq_test::ScopedEnv ssh("SSH_CONNECTION", nullptr);
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svd_fake_systemd(tools);
  const json reply = services::details(tools.host(), "ssh.service", false).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& d = reply["data"];
  EXPECT_EQ(d["protection"], "high");
  EXPECT_EQ(d["properties"]["Description"], "OpenBSD Secure Shell server");
  // The status page exits 3 for an inactive unit: its text still counts, and
  // the process tree's command lines are redacted.
  const std::string status = d["status"];
  EXPECT_NE(status.find("CGroup: /system.slice/ssh.service"), std::string::npos);
  EXPECT_EQ(status.find("hunter2"), std::string::npos) << status;
  EXPECT_EQ(d["security_score"], "\u2192 Overall exposure level for ssh.service: 9.6 UNSAFE \U0001F628");
  EXPECT_EQ(tools.calls(),
            "systemctl show --no-pager -- ssh.service\n"
            "systemctl status --no-pager -n 0 -- ssh.service\n"
            "systemd-analyze security --no-pager -- ssh.service\n");
}

TEST(ServicesDetails, UserManagerAndOptionLikeNames) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svd_fake_systemd(tools);
  const json d = services::details(tools.host(), "-Hfoo.service", true).value["data"];
  EXPECT_EQ(d["protection"], nullptr);
  EXPECT_EQ(tools.calls(),
            "systemctl --user show --no-pager -- -Hfoo.service\n"
            "systemctl --user status --no-pager -n 0 -- -Hfoo.service\n"
            "systemd-analyze --user security --no-pager -- -Hfoo.service\n");
}

TEST(ServicesDetails, InvalidUnitsRunNothing) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svd_fake_systemd(tools);
  const std::string nul("a\0b.service", 11);
  for (const std::string& unit : {std::string("foo/bar.service"), std::string("a b.service"),
                                  std::string("sda.device"), std::string(201, 'a') + ".service", nul,
                                  std::string("")}) {
    for (const json& reply :
         {services::details(tools.host(), unit, false).value, services::deps(tools.host(), unit, true).value}) {
      EXPECT_EQ(reply["_availability"], (json{{"status", "unsupported"}, {"reason", "Invalid unit"}})) << unit;
      EXPECT_EQ(reply["data"], nullptr);
    }
  }
  EXPECT_EQ(tools.calls(), "");
  // 200 characters before the suffix still name a unit.
  EXPECT_EQ(services::deps(tools.host(), std::string(200, 'a') + ".service", false).value["_availability"]["status"],
            "available");
}

TEST(ServicesDetails, DepsBothWays) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svd_fake_systemd(tools);
  const json d = services::deps(tools.host(), "ssh.service", false).value["data"];
  EXPECT_EQ(d["unit"], "ssh.service");
  EXPECT_EQ(d["requires"].size(), 6u);
  EXPECT_EQ(d["required_by"], json::parse(R"([{"unit":"multi-user.target","depth":1},{"unit":"graphical.target","depth":2}])"));
  EXPECT_EQ(tools.calls(),
            "systemctl list-dependencies --plain --no-pager -- ssh.service\n"
            "systemctl list-dependencies --plain --no-pager --reverse -- ssh.service\n");
}

TEST(ServicesDetails, MissingToolsLeaveEmptyParts) {
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  zorq_test::ScopedEnv ssh("SSH_CONNECTION", "1 2 3 4");
  EXPECT_EQ(
      services::details(none.host(), "ssh.service", false).value["data"],
      (json{{"properties", json::object()}, {"status", ""}, {"protection", "critical"}, {"security_score", nullptr}}));
  EXPECT_EQ(services::deps(none.host(), "ssh.service", false).value["data"],
            (json{{"unit", "ssh.service"}, {"requires", json::array()}, {"required_by", json::array()}}));
}
