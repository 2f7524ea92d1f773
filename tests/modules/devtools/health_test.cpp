// The nine setup checks over hand-made replies of the queries they read.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/devtools/health.hpp"
#include "modules/fake_tools.hpp"
#include "support/fixtures.hpp"

namespace {
using core::json;

json devhealth_tools(std::initializer_list<std::pair<const char*, json>> rows) {
  json out = json::array();
  for (auto& [command, installed] : rows) out.push_back({{"command", command}, {"installed", installed}});
  return out;
}

// status and detail of each of the nine rows.
std::vector<std::pair<std::string, std::string>> devhealth_run(const json& tools, const json& git, const json& path,
                                                               bool docker, const json& ssh,
                                                               std::optional<std::string> watches) {
  auto rows = devtools::health_checks({tools, git, path, docker, ssh, std::move(watches)});
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : rows) out.emplace_back(r["status"], r["detail"]);
  return out;
}
}  // namespace

TEST(DevtoolsHealth, NamesAndOrder) {
  auto rows = devtools::health_checks({json(), json(), json(), false, json(), std::nullopt});
  ASSERT_EQ(rows.size(), 9u);
  const char* names[] = {"Git identity configured",
                         "No plaintext Git credentials",
                         "Build essentials",
                         "PATH has no world-writable or relative entries",
                         "PATH has no missing directories",
                         "Docker usable without sudo",
                         "SSH key present for Git hosting",
                         "SSH private keys passphrase-protected",
                         "inotify watches sufficient for IDEs/bundlers"};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(rows[i]["check"], names[i]);
  // Nothing to go on (no Git, no tools, no keys, no watch file).
  EXPECT_EQ(devhealth_run(json(), json(), json(), false, json(), std::nullopt),
            (std::vector<std::pair<std::string, std::string>>{
                {"warn", "No name or email set"},
                {"pass", "~/.git-credentials"},
                {"warn", "gcc + make (sudo apt install build-essential)"},
                {"pass", ""},
                {"pass", ""},
                {"pass", "Docker not installed"},
                {"warn", "0 keys"},
                {"pass", "Unprotected keys can be used by anyone who copies them"},
                {"warn", "max_user_watches=0"}}));
}

TEST(DevtoolsHealth, EachCheckDecides) {
  const json good_git = {{"user_name", "Ann"}, {"user_email", "ann@example.com"},
                         {"plaintext_credentials_file", false}};
  const json good_tools = devhealth_tools({{"gcc", true}, {"make", true}});
  const json good_path = {{"entries", {{{"world_writable", false}, {"relative", false}, {"exists", true}}}}};
  const json good_ssh = {{"keys", {{{"passphrase_protected", true}}, {{"passphrase_protected", nullptr}}}}};
  auto all = devhealth_run(good_tools, good_git, good_path, false, good_ssh, "65536");
  for (const auto& [status, detail] : all) EXPECT_EQ(status, "pass") << detail;
  EXPECT_EQ(all[0].second, "Ann <ann@example.com>");
  EXPECT_EQ(all[6].second, "2 keys");
  EXPECT_EQ(all[8].second, "max_user_watches=65536");

  struct Case {
    const char* what;
    json tools, git, path;
    bool docker;
    json ssh;
    std::optional<std::string> watches;
    size_t row;
    std::string status, detail;
  } cases[] = {
      {"name only", good_tools, {{"user_name", "Ann"}}, good_path, false, good_ssh, "65536", 0, "warn",
       "Ann, no email set"},
      {"email only", good_tools, {{"user_email", "ann@example.com"}}, good_path, false, good_ssh, "65536", 0, "warn",
       "ann@example.com, no name set"},
      {"credentials file", good_tools, {{"plaintext_credentials_file", true}}, good_path, false, good_ssh, "65536",
       1, "warn", "~/.git-credentials"},
      {"make missing", devhealth_tools({{"gcc", true}, {"make", false}}), good_git, good_path, false, good_ssh,
       "65536", 2, "warn", "gcc + make (sudo apt install build-essential)"},
      {"installed as text", devhealth_tools({{"gcc", "true"}, {"make", true}}), good_git, good_path, false, good_ssh,
       "65536", 2, "warn", "gcc + make (sudo apt install build-essential)"},
      {"empty piece", good_tools, good_git,
       {{"entries", {{{"world_writable", false}, {"relative", true}, {"exists", false}}}}}, false, good_ssh, "65536",
       3, "warn", ""},
      {"empty piece, missing", good_tools, good_git,
       {{"entries", {{{"world_writable", false}, {"relative", true}, {"exists", false}}}}}, false, good_ssh, "65536",
       4, "warn", ""},
      {"world writable", good_tools, good_git, {{"entries", {{{"world_writable", true}, {"exists", true}}}}}, false,
       good_ssh, "65536", 3, "warn", ""},
      {"exists not boolean", good_tools, good_git, {{"entries", {{{"exists", nullptr}}}}}, false, good_ssh, "65536",
       4, "pass", ""},
      {"docker, daemon stopped", devhealth_tools({{"docker", true}}), good_git, good_path, false, good_ssh, "65536",
       5, "warn", "docker group / daemon"},
      {"docker usable", devhealth_tools({{"docker", true}}), good_git, good_path, true, good_ssh, "65536", 5, "pass",
       "docker group / daemon"},
      {"docker not installed", devhealth_tools({{"docker", false}}), good_git, good_path, false, good_ssh, "65536",
       5, "pass", "Docker not installed"},
      {"unprotected key", good_tools, good_git, good_path, false,
       {{"keys", {{{"passphrase_protected", true}}, {{"passphrase_protected", false}}}}}, "65536", 7, "warn",
       "Unprotected keys can be used by anyone who copies them"},
      {"keys not a list", good_tools, good_git, good_path, false, {{"keys", "x"}}, "65536", 6, "warn", "0 keys"},
      {"65535", good_tools, good_git, good_path, false, good_ssh, "65535", 8, "warn", "max_user_watches=65535"},
      {"plus sign", good_tools, good_git, good_path, false, good_ssh, "+524288", 8, "pass",
       "max_user_watches=524288"},
      {"minus", good_tools, good_git, good_path, false, good_ssh, "-1", 8, "warn", "max_user_watches=0"},
      {"overflow", good_tools, good_git, good_path, false, good_ssh, "99999999999999999999", 8, "warn",
       "max_user_watches=0"},
      {"sign alone", good_tools, good_git, good_path, false, good_ssh, "+", 8, "warn", "max_user_watches=0"},
  };
  for (const auto& c : cases) {
    auto rows = devhealth_run(c.tools, c.git, c.path, c.docker, c.ssh, c.watches);
    EXPECT_EQ(rows[c.row], (std::pair<std::string, std::string>{c.status, c.detail})) << c.what;
  }
}

TEST(DevtoolsHealth, WholeQueryOverAFixtureRoot) {
  zorq_test::TempDir home, root;
  zorq_test::ScopedEnv h("HOME", home.path.c_str());
  zorq_test::ScopedEnv n("NVM_BIN", nullptr);
  zorq_test::FakeTools sys{zorq_test::FakeTools::Reach::Host};  // no git, gcc, make or docker
  zorq_test::write_file(root.path / "proc/sys/fs/inotify/max_user_watches", "8192\n");
  auto reply = devtools::health(sys.host(root.path)).value;
  EXPECT_EQ(reply["_availability"]["status"], "available");
  const json& checks = reply["data"]["checks"];
  ASSERT_EQ(checks.size(), 9u);
  EXPECT_EQ(checks[0]["status"], "warn");  // no git
  EXPECT_EQ(checks[1]["status"], "pass");
  EXPECT_EQ(checks[5]["detail"], "Docker not installed");
  EXPECT_EQ(checks[6]["detail"], "0 keys");
  EXPECT_EQ(checks[8]["detail"], "max_user_watches=8192");
}
