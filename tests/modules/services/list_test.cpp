// The service list: list-units merged with list-unit-files (captured
// systemctl JSON), memory and CPU read from a control-group fixture tree,
// and the replies when systemctl fails, through a fake systemctl.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/fake_tools.hpp"
#include "modules/services/list.hpp"
#include "modules/services/risk.hpp"
#include "support/fixtures.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json svl_fixture_json(const std::string& name) {
  return json::parse(zorq_test::read_file(zorq_test::fixture("services/systemd/" + name)));
}

const json& svl_row(const json& rows, const std::string& unit) {
  static const json none;
  for (const auto& r : rows)
    if (r["unit"] == unit) return r;
  return none;
}

fs::path svl_root() { return zorq_test::fixture("services/cgroup"); }

}  // namespace

TEST(ServicesList, RowsMergeUnitsWithUnitFilesInByteOrder) {
  zorq_test::ScopedEnv ssh("SSH_CONNECTION", nullptr);
  const auto bases = services::cgroup_bases(false, 1000, core::Host{.root = svl_root()});
  const json rows = services::service_rows(svl_fixture_json("list-units.json"), svl_fixture_json("list-unit-files.json"),
                                           false, bases);
  std::vector<std::string> units;
  for (const auto& r : rows) units.push_back(r["unit"]);
  // Byte order: capitals first; the never-loaded files join; no template.
  EXPECT_EQ(units, (std::vector<std::string>{"NetworkManager.service", "accounts-daemon.service", "apt-daily.service",
                                             "cups.service", "foo.service", "getty@tty1.service",
                                             "plymouth-quit-wait.service", "snapd.service", "ssh.service",
                                             "systemd-journald.service"}));

  const json& ssh_row = svl_row(rows, "ssh.service");
  EXPECT_EQ(ssh_row, (json{{"unit", "ssh.service"}, {"load", "loaded"}, {"active", "active"}, {"sub", "running"},
                           {"description", "OpenBSD Secure Shell server"}, {"enabled", "disabled"},
                           {"preset", "enabled"}, {"memory", 512}, {"cpu_usec", 999}, {"protection", "high"},
                           {"user", false}}));
  // A loaded instance of a template has no entry of its exact name.
  EXPECT_EQ(svl_row(rows, "getty@tty1.service")["enabled"], "");
  EXPECT_EQ(svl_row(rows, "getty@tty1.service")["memory"], 0);
  EXPECT_EQ(svl_row(rows, "getty@tty1.service")["cpu_usec"], 7);
  // A preset systemctl writes as null reads as the empty text.
  EXPECT_EQ(svl_row(rows, "apt-daily.service")["preset"], "");
  // Not running: no control-group folder.
  EXPECT_EQ(svl_row(rows, "apt-daily.service")["memory"], nullptr);
  EXPECT_EQ(svl_row(rows, "apt-daily.service")["cpu_usec"], nullptr);
  // Two blanks after usage_usec; a first line that does not read decides.
  EXPECT_EQ(svl_row(rows, "NetworkManager.service")["cpu_usec"], nullptr);
  EXPECT_EQ(svl_row(rows, "NetworkManager.service")["protection"], "high");
  EXPECT_EQ(svl_row(rows, "snapd.service")["cpu_usec"], nullptr);
  EXPECT_EQ(svl_row(rows, "snapd.service")["memory"], nullptr);
  EXPECT_EQ(svl_row(rows, "systemd-journald.service")["protection"], "critical");

  EXPECT_EQ(svl_row(rows, "foo.service"), (json{{"unit", "foo.service"}, {"load", "not-loaded"}, {"active", "inactive"},
                                                {"sub", "dead"}, {"description", ""}, {"enabled", "disabled"},
                                                {"preset", "enabled"}, {"user", false}, {"protection", nullptr}}));
  EXPECT_EQ(svl_row(rows, "cups.service")["protection"], "high");
}

TEST(ServicesList, SshIsCriticalOverSsh) {
  // The session's environment is the host's, not this test process's.
  const core::Host over_ssh{.root = svl_root(),
                            .environment = core::Host::Environment{{"SSH_CONNECTION", "10.0.0.2 5000 10.0.0.1 22"}}};
  const core::Host local{.root = svl_root(), .environment = core::Host::Environment{}};
  ASSERT_TRUE(services::over_ssh(over_ssh));
  ASSERT_FALSE(services::over_ssh(local));
  const auto bases = services::cgroup_bases(false, 1000, over_ssh);
  for (const auto* host : {&over_ssh, &local}) {
    const json rows = services::service_rows(svl_fixture_json("list-units.json"), json::array(), false, bases,
                                             services::over_ssh(*host));
    EXPECT_EQ(svl_row(rows, "ssh.service")["protection"], host == &over_ssh ? "critical" : "high");
  }
}

TEST(ServicesList, UserRowsReadTheSliceThatHoldsTheUnit) {
  const auto bases = services::cgroup_bases(true, 1000, core::Host{.root = svl_root()});
  ASSERT_EQ(bases.size(), 3u);
  EXPECT_EQ(bases[0], svl_root() / "sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice");
  const json units = json::parse(R"([
    {"unit":"pipewire.service","load":"loaded","active":"active","sub":"running","description":"PipeWire"},
    {"unit":"tracker-miner-fs-3.service","load":"loaded","active":"active","sub":"running","description":"Tracker"},
    {"unit":"app-foo.service","load":"loaded","active":"active","sub":"running","description":"Foo"},
    {"unit":"gone.service","load":"loaded","active":"inactive","sub":"dead","description":"Gone"}])");
  const json rows = services::service_rows(units, json::array(), true, bases);
  EXPECT_EQ(svl_row(rows, "pipewire.service")["memory"], 2048);
  EXPECT_EQ(svl_row(rows, "pipewire.service")["cpu_usec"], 77);
  EXPECT_EQ(svl_row(rows, "pipewire.service")["protection"], nullptr);  // never for the user manager
  EXPECT_EQ(svl_row(rows, "tracker-miner-fs-3.service")["memory"], 8192);
  EXPECT_EQ(svl_row(rows, "app-foo.service")["memory"], 100);  // app.slice comes first
  EXPECT_EQ(svl_row(rows, "gone.service")["memory"], nullptr);
  for (const auto& r : rows) EXPECT_EQ(r["user"], true);
}

TEST(ServicesList, OddShapesGiveNoRows) {
  const json none = json::array();
  for (const char* text : {"null", "{}", "[1, \"x\", null]", "\"list\"", "[{\"unit\": 5}]"}) {
    const json v = json::parse(text);
    const json rows = services::service_rows(v, v, false, {});
    for (const auto& r : rows) EXPECT_TRUE(r.is_object()) << text;
  }
  // A unit that is not text sorts before every named one and reads nothing.
  const json rows = services::service_rows(json::parse(R"([{"unit":"a.service"},{"unit":5}])"), none, false, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["unit"], 5);
  EXPECT_EQ(rows[0]["memory"], nullptr);
}

TEST(ServicesList, CpuStatLines) {
  struct Case {
    const char* text;
    std::optional<uint64_t> usec;
  } cases[] = {
      {"usage_usec 999\n", 999},
      {"usage_usec +5\nuser_usec 1\n", 5},
      {"user_usec 1\nusage_usec 42", 42},
      {"usage_usec  12\n", std::nullopt},
      {"usage_usec x\nusage_usec 5\n", std::nullopt},
      {"usage_usec 18446744073709551616\n", std::nullopt},
      {"usage_usec \n", std::nullopt},
      {"usage_usec\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(services::cpu_usage_usec(c.text), c.usec) << c.text;
}

TEST(ServicesList, FailuresOfSystemctl) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  const std::string refusal =
      "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
      "Failed to connect to bus: Host is down\n";
  zorq_test::write_file(tools.dir.path / "refusal.txt", refusal);
  tools.add("systemctl", "cat '" + (tools.dir.path / "refusal.txt").string() + "' >&2\nexit 1\n");
  auto reply = services::list(tools.host(), false).value;
  EXPECT_EQ(reply["_availability"],
            (json{{"status", "unsupported"},
                  {"reason", "This system does not run systemd, so services cannot be listed or changed\n"
                             "Details: System has not been booted with systemd as init system (PID 1). Can't operate. "
                             "Failed to connect to bus: Host is down"}}));
  EXPECT_EQ(reply["data"], nullptr);
  // Only list-units runs when it fails.
  EXPECT_EQ(tools.calls(), "systemctl list-units --type=service --all -o json --no-pager\n");

  zorq_test::FakeTools missing{zorq_test::FakeTools::Reach::Host};  // no systemctl at all
  reply = services::list(missing.host(), true).value;
  EXPECT_EQ(reply["_availability"]["status"], "unsupported");
  EXPECT_EQ(reply["_availability"]["reason"], "'systemctl' is not installed");
}

TEST(ServicesList, UnitFilesFailingLeavesTheLoadedUnits) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  tools.add("systemctl",
            "case \"$1\" in\n"
            "  --user) shift;;\n"
            "esac\n"
            "case \"$1\" in\n"
            "  list-units) cat '" + zorq_test::fixture("services/systemd/list-units.json").string() + "';;\n"
            "  *) echo 'Failed to list unit files' >&2; exit 1;;\n"
            "esac\n");
  auto reply = services::list(tools.host(), true).value;
  EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  ASSERT_EQ(reply["data"].size(), 8u);
  for (const auto& r : reply["data"]) {
    EXPECT_EQ(r["enabled"], "");
    EXPECT_EQ(r["preset"], "");
    EXPECT_EQ(r["user"], true);
  }
  EXPECT_EQ(tools.calls(),
            "systemctl --user list-units --type=service --all -o json --no-pager\n"
            "systemctl --user list-unit-files --type=service -o json --no-pager\n");
}
