// Database services from systemctl's answers and the listening sockets.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/selections.hpp"
#include "modules/devtools/services.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"
#include "support/loopback.hpp"

extern char** environ;

namespace {
using core::json;
namespace fs = std::filesystem;

// Looks a service up by its exact name and returns a reference into the table itself, so nothing
// is copied. It throws on an unknown name because there is no entry to refer to; a renamed service
// then fails the test loudly.
const devtools::DatabaseService& devsvc(std::string_view name) {
  for (const auto& s : devtools::DATABASE_SERVICES)
    if (s.name == name) return s;
  throw std::runtime_error("no such service");
}
}  // namespace

TEST(DevtoolsDatabases, ShowLinesAndPorts) {
  // One port per JSON type that could turn up. Just 3306 and the unsigned 27017 can match a
  // service; the float, the negative number, the text and zero must not.
  const json listening = {{{"local_port", 3306}}, {{"local_port", 80.0}}, {{"local_port", -5432}},
                          {{"local_port", "6379"}}, {{"local_port", 27017u}}, {{"local_port", 0}}};
  // The output holds load state, active state and enabled state, one per line, and only "loaded"
  // counts as installed. A line that is absent gives null while a blank one gives an empty string:
  // "loaded\nfailed" leaves enabled null, but "not-found\ninactive\n\n" makes it "". No output at
  // all, or an empty one, leaves both states null.
  struct Case {
    std::string_view service;
    std::optional<std::string_view> out;
    json installed, active, enabled, listening;
  } cases[] = {
      {"MySQL", "loaded\nactive\nenabled\n", true, "active", "enabled", true},
      {"MariaDB", "not-found\ninactive\n\n", false, "inactive", "", true},  // shares 3306
      {"PostgreSQL", "masked\ninactive\nmasked\n", false, "inactive", "masked", false},  // -5432 is no port
      {"Redis", "loaded\nfailed", true, "failed", nullptr, false},  // "6379" is text
      {"MongoDB", "loaded\n", true, nullptr, nullptr, true},
      {"Nginx", std::nullopt, false, nullptr, nullptr, false},  // 80.0 is not a whole number
      {"Apache", "", false, nullptr, nullptr, false},
      {"Docker", "loaded\nactive\nenabled\n", true, "active", "enabled", false},  // port 0 never listens
  };
  for (const auto& c : cases) {
    const auto& svc = devsvc(c.service);
    // The whole object is compared, so a field added to the row or dropped from it fails here as
    // well.
    EXPECT_EQ(devtools::service_row(svc, c.out, listening),
              (json{{"name", svc.name},
                    {"unit", svc.unit},
                    {"installed", c.installed},
                    {"active", c.active},
                    {"enabled", c.enabled},
                    {"port", svc.port},
                    {"port_listening", c.listening}}))
        << c.service;
  }
}

TEST(DevtoolsDatabases, EightRowsFromFakeSystemctl) {
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};
  // The unit is the last argument.
  sys.add("systemctl",
          "for u; do :; done\n"
          "case \"$u\" in\n"
          "  postgresql.service) printf 'loaded\\nactive\\nenabled\\n';;\n"
          "  mariadb.service|mysql.service) printf 'loaded\\ninactive\\ndisabled\\n';;\n"
          "  *) printf 'not-found\\ninactive\\n\\n';;\n"
          "esac\nexit 0\n");
  auto reply = devtools::databases(sys.host()).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& rows = reply["data"];
  ASSERT_EQ(rows.size(), 8u);
  // Rows follow the order of the service table, which is what lets the checks below address them
  // by index.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(rows[i]["unit"], devtools::DATABASE_SERVICES[i].unit);
  EXPECT_EQ(rows[0]["installed"], true);
  EXPECT_EQ(rows[0]["active"], "active");
  EXPECT_EQ(rows[1]["installed"], true);  // mysql as an alias of mariadb
  EXPECT_EQ(rows[2]["enabled"], "disabled");
  EXPECT_EQ(rows[3]["installed"], false);
  // The fake's default branch prints a blank third line, so enabled is an empty string here, not
  // the null seen when nothing is printed.
  EXPECT_EQ(rows[3]["enabled"], "");
  EXPECT_EQ(rows[7]["port"], 0);
  // The last entry has port 0, so this holds whatever the machine running the test is listening
  // on.
  EXPECT_EQ(rows[7]["port_listening"], false);
  // The unit must stay the last argument: the fake's loop leaves the final one in u and picks its
  // answer by it.
  EXPECT_NE(sys.calls().find(
                "systemctl show -p LoadState -p ActiveState -p UnitFileState --value postgresql.service"),
            std::string::npos);

  // Without systemd: exit 1 and nothing printed, so nothing is installed.
  sys.add("systemctl", "exit 1\n");
  const json without = devtools::databases(sys.host()).value["data"];
  // A failed command still gives rows, with null states in place of empty text.
  for (const auto& row : without) {
    EXPECT_EQ(row["installed"], false);
    EXPECT_EQ(row["active"], nullptr);
    EXPECT_EQ(row["enabled"], nullptr);
  }
}

TEST(DevtoolsDatabases, NoSystemctl) {
  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  auto rows = devtools::databases(none.host()).value["data"];
  // A missing program does not shorten the list: each service keeps its row, marked as not
  // installed.
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& row : rows) EXPECT_EQ(row["installed"], false);
}

TEST(DevtoolsDevelopment, ListeningPortAndRunningProcess) {
  // A socket listening on an unprivileged port is a development port.
  const auto [fd, listening] = zorq_test::listen_loopback();
  ASSERT_GE(fd, 0);
  const uint64_t port = listening;
  // The list has to be taken while the socket is still open, so the close comes after it.
  auto ports = devtools::ports(core::host()).value;
  ::close(fd);
  EXPECT_EQ(ports["_availability"]["status"], "available");
  bool found = false;
  for (const auto& row : ports["data"]) {
    // The reply covers the real machine, so ports opened by other programs are checked against the
    // selection too, not just the one opened here.
    EXPECT_TRUE(devtools::is_dev_port(row)) << row.dump();
    if (row["local_port"] == port) found = true;
  }
  EXPECT_TRUE(found) << port;

  // Processes named after a development tool are listed; a capital letter is not one.
  zorq_test::TempDir bin;
  const std::string node = (bin.path / "node-devtest").string(), other = (bin.path / "Nodecap").string();
  // Copies of sleep give harmless processes with chosen names: one starts with "node", the other
  // with a capital "N" that the selection must refuse.
  fs::copy_file("/bin/sleep", node);
  fs::copy_file("/bin/sleep", other);
  ::chmod(node.c_str(), 0755);
  ::chmod(other.c_str(), 0755);
  // Starts the program with the argument 30, which outlasts the five seconds of polling below and
  // still lets the process end by itself if the test dies. The casts are there because posix_spawn
  // takes an array of non-const pointers.
  auto start = [](const std::string& prog) {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>("30"), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
  };
  const pid_t a = start(node), b = start(other);
  bool has_a = false, has_b = false;
  // Asks every 100 ms for up to 5 s and stops once the first process is seen. The second was
  // started before polling began, and has_b keeps its value between rounds, so a single listing of
  // it in any round is enough to fail the test.
  zorq_test::eventually(
      [&] {
        const json rows = devtools::processes(core::host()).value["data"];
        for (const auto& row : rows) {
          if (row["pid"] == a) has_a = true;
          if (row["pid"] == b) has_b = true;
        }
        return has_a;
      },
      std::chrono::milliseconds(5000), std::chrono::milliseconds(100));
  // Both children are killed and then waited for, so neither keeps running nor stays behind as a
  // zombie.
  for (pid_t pid : {a, b}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(has_a);
  EXPECT_FALSE(has_b);
}
