// Failed units and unit logs: the journal reads they make, with fake
// systemctl and journalctl; the reader check through the built program run
// as an account outside the journal groups.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/exec.hpp"
#include "modules/fake_tools.hpp"
#include "modules/logs/journal.hpp"
#include "modules/services/details.hpp"
#include "modules/services/health.hpp"
#include "support/fixtures.hpp"
#include "support/other_account.hpp"

using nlohmann::json;

namespace {

const char* kSvfJournal =
    R"({"__REALTIME_TIMESTAMP":"1718000000000001","PRIORITY":"4","_SYSTEMD_UNIT":"cups.service","MESSAGE":"first","__CURSOR":"c1"})"
    "\n"
    "not json\n"
    R"({"__REALTIME_TIMESTAMP":"1718000000000002","PRIORITY":"3","_SYSTEMD_UNIT":"cups.service","MESSAGE":"token=abcdef0123456789","__CURSOR":"c2"})"
    "\n";

void svf_fake(const zorq_test::FakeTools& tools) {
  zorq_test::write_file(tools.dir.path / "journal.txt", kSvfJournal);
  tools.add("systemctl",
            "case \"$*\" in\n"
            "  '--user list-units --failed -o json --no-pager') echo '[{\"unit\":\"app-x.service\",\"load\":\"loaded\"}]';;\n"
            "  'list-units --failed -o json --no-pager') echo '[{\"unit\":\"cups.service\",\"description\":\"CUPS\"},"
            "{\"unit\":\"dev-sdz.device\"},{\"nounit\":1}]';;\n"
            "  *show*) printf 'Result=exit-code\\nExecMainStatus=1\\nInactiveEnterTimestamp=Mon 2024-06-10 08:01:12 CEST\\n';;\n"
            "esac\n");
  tools.add("journalctl", "cat '" + (tools.dir.path / "journal.txt").string() + "'\n");
}

}  // namespace

TEST(ServicesFailed, BothManagersWithTheirResultsAndWarnings) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svf_fake(tools);
  const json reply = services::failed(tools.host()).value;
  EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  const json& rows = reply["data"];
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  EXPECT_EQ(rows[0]["unit"], "cups.service");
  EXPECT_EQ(rows[0]["description"], "CUPS");
  EXPECT_EQ(rows[0]["user"], false);
  EXPECT_EQ(rows[0]["result"], "Result=exit-code\nExecMainStatus=1\nInactiveEnterTimestamp=Mon 2024-06-10 08:01:12 CEST\n");
  ASSERT_EQ(rows[0]["recent_errors"].size(), 2u);
  EXPECT_EQ(rows[0]["recent_errors"][0]["message"].get<std::string>().find("abcdef0123456789"), std::string::npos);
  // The journal refuses a device unit's name: no list, but the show output stays.
  EXPECT_EQ(rows[1]["unit"], "dev-sdz.device");
  EXPECT_EQ(rows[1]["recent_errors"], nullptr);
  EXPECT_EQ(rows[1]["description"], nullptr);
  EXPECT_NE(rows[1]["result"], "");
  // A record without a name reads no journal at all.
  EXPECT_EQ(rows[2]["unit"], "");
  EXPECT_EQ(rows[2]["recent_errors"], nullptr);
  EXPECT_EQ(rows[3]["unit"], "app-x.service");
  EXPECT_EQ(rows[3]["user"], true);

  const std::string calls = tools.calls();
  EXPECT_EQ(calls.find("systemctl list-units --failed"), 0u) << calls;
  EXPECT_LT(calls.find("systemctl --user list-units --failed"), calls.find("systemctl show"));
  EXPECT_NE(calls.find("systemctl show -p Result -p ExecMainStatus -p InactiveEnterTimestamp -- cups.service"),
            std::string::npos);
  EXPECT_NE(calls.find("systemctl --user show -p Result -p ExecMainStatus -p InactiveEnterTimestamp -- app-x.service"),
            std::string::npos);
  const std::string fields =
      "--output-fields=PRIORITY,_SYSTEMD_UNIT,_SYSTEMD_USER_UNIT,UNIT,SYSLOG_IDENTIFIER,_COMM,_PID,MESSAGE,_TRANSPORT";
  EXPECT_NE(calls.find("journalctl -q --no-pager -o json " + fields + " -n 10 -u cups.service -p 4"), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("journalctl -q --no-pager -o json " + fields + " -n 10 --user-unit app-x.service -p 4"),
            std::string::npos);
  EXPECT_EQ(calls.find("dev-sdz.device -p"), std::string::npos);
}

// The names alone: the same rows in the same order, from the two listings
// only (no show, no journal read per unit).
TEST(ServicesFailed, NamesFromTheListingsAlone) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svf_fake(tools);
  const json reply = services::failed_units(tools.host()).value;
  EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  EXPECT_EQ(reply["data"], json::parse(R"([{"unit":"cups.service","user":false},{"unit":"dev-sdz.device","user":false},
    {"unit":"","user":false},{"unit":"app-x.service","user":true}])"));
  EXPECT_EQ(tools.calls(),
            "systemctl list-units --failed -o json --no-pager\nsystemctl --user list-units --failed -o json --no-pager\n");

  zorq_test::FakeTools none{zorq_test::FakeTools::Reach::Host};
  none.add("systemctl", "echo 'Failed to connect to bus' >&2; exit 1\n");
  EXPECT_EQ(services::failed_units(none.host()).value["_availability"]["status"], "unsupported");
}

// Without a manager to ask, no list of failed units means nothing: the
// reply carries systemctl's complaint instead of an empty "all clear".
TEST(ServicesFailed, UnansweredManagersAreNotAnAllClear) {
  const std::string no_init = "System has not been booted with systemd as init system (PID 1). Can't operate.";
  struct Case {
    const char* what;
    std::string script;
    json availability;
    size_t rows;
  } cases[] = {
      {"neither manager", "echo \"" + no_init + "\" >&2; exit 1\n",
       json{{"status", "unsupported"},
            {"reason", "This system does not run systemd, so services cannot be listed or changed\nDetails: " + no_init}},
       0},
      {"only the user manager",
       "if [ \"$1\" = --user ]; then echo 'Failed to connect to bus: No medium found' >&2; exit 1; fi\n"
       "case \"$*\" in *list-units*) echo '[{\"unit\":\"cups.service\"}]';; esac\n",
       json{{"status", "partial"}, {"reason", "User services: Failed to connect to bus: No medium found"}}, 1},
      {"a silent failure", "exit 1\n", json{{"status", "unsupported"}, {"reason", "systemctl exited with code 1"}}, 0},
  };
  for (const auto& c : cases) {
    zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
    tools.add("systemctl", c.script);
    tools.add("journalctl", "exit 0\n");
    const json reply = services::failed(tools.host()).value;
    EXPECT_EQ(reply["_availability"], c.availability) << c.what;
    EXPECT_EQ(reply["data"].is_array() ? reply["data"].size() : 0u, c.rows) << c.what;
    if (c.rows == 0) {
      EXPECT_TRUE(reply["data"].is_null()) << c.what;
    }
  }
}

TEST(ServicesLogs, EntriesInJournalOrder) {
  zorq_test::FakeTools tools{zorq_test::FakeTools::Reach::Host};
  svf_fake(tools);
  const json reply = services::logs(tools.host(), "cups.service", false, 5).value;
  EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  ASSERT_EQ(reply["data"].size(), 2u);
  EXPECT_EQ(reply["data"][0]["message"], "first");
  EXPECT_EQ(reply["data"][1]["level"], "err");
  services::logs(tools.host(), "app-x.service", true, 5000);
  services::logs(tools.host(), "a b.service", false, 10);
  EXPECT_EQ(tools.calls(),
            "journalctl -q --no-pager -o json -n 10 -u cups.service\n"
            "journalctl -q --no-pager -o json -n 2000 --user-unit app-x.service\n");
  EXPECT_EQ(services::logs(tools.host(), "a b.service", false, 10).value["_availability"],
            (json{{"status", "unsupported"}, {"reason", "Invalid unit"}}));
  EXPECT_EQ(logs::journal_entries(""), json::array());
}

TEST(ServicesLogs, ReaderOutsideTheJournalGroups) {
  if (!core::exec::command_exists("setpriv")) GTEST_SKIP() << "no setpriv here";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another account";
  zorq_test::TempDir home;
  std::filesystem::permissions(home.path, std::filesystem::perms::all);
  const zorq_test::OtherAccount reader{.home = home.path / "home"};
  auto as_reader = [&](const std::string& args) {
    auto r = zorq_test::run_as_account(zorq_test::program(), {"--query", "services.logs", args}, reader);
    EXPECT_TRUE(r);
    return r ? json::parse(r->out, nullptr, false) : json();
  };
  // Nothing found here (no journal, or none of this unit): it may be the
  // account's groups, so the reply says so.
  json reply = as_reader(R"({"unit":"zorq-no-such-unit.service"})");
  if (reply.is_discarded()) GTEST_SKIP() << "the program cannot run as another account from this build folder";
  EXPECT_EQ(reply["_availability"],
            (json{{"status", "permission_required"},
                  {"reason", "Add your user to the 'adm' or 'systemd-journal' group to read system service logs"}}));
  EXPECT_EQ(reply["data"], json::array());
  // Their own journal holds nothing of it: nothing found, where the machine
  // keeps a journal at all.
  reply = as_reader(R"({"unit":"zorq-no-such-unit.service","user":true})");
  if (logs::journal_files_present(core::Host{}))
    EXPECT_EQ(reply["_availability"], (json{{"status", "available"}}));
  else
    EXPECT_EQ(reply["_availability"]["reason"], std::string(logs::kNoJournal));
}
