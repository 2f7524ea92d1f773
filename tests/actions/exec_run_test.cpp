// Starting actions: the confirmation rule, and whole runs through the probe
// (task record, operation history, audit log and notes) in private folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "actions/exec.hpp"
#include "core/exec.hpp"
#include "exec_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Confirmation, TrimmedTextMustEqualThePhrase) {
  struct Case {
    std::string phrase;
    std::optional<std::string> typed;
    bool ok;
  } cases[] = {
      {"REMOVE", " REMOVE\n", true},
      {"REMOVE", "\t\xC2\xA0REMOVE\xE3\x80\x80", true},
      {"REMOVE", "remove", false},
      {"REMOVE", "RE MOVE", false},
      {"REMOVE", std::nullopt, false},
      {"REMOVE", "", false},
      {"ERASE /dev/sdb", "ERASE /dev/sdb", true},
      {"ERASE /dev/sdb", "ERASE  /dev/sdb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(actions::exec::confirmation_matches(c.phrase, c.typed), c.ok) << c.typed.value_or("(none)");
}

struct RunFixture : ::testing::Test {
  zorq_test::TempDir tmp;
  fs::path home() const { return tmp.path / "home"; }
  fs::path d(const std::string& rel) const { return home() / "d" / rel; }
  void SetUp() override { fs::create_directories(home() / "d"); }
  core::exec::EnvPairs env() const {
    return {{"HOME", home().string()},
            {"ZORQ_CONFIG_DIR", (tmp.path / "cfg").string()},
            {"ZORQ_DATA_DIR", (tmp.path / "data").string()}};
  }
  core::exec::CommandOutput program(const std::string& path, const std::vector<std::string>& args) {
    std::string out, err;
    auto r = core::exec::run_streaming(path, args, env(), [&](std::string_view l) { out.append(l).push_back('\n'); },
                                       {}, false);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : core::exec::CommandOutput{"", "", -1};
  }
  core::exec::CommandOutput probe(const json& action, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"run", action.dump()};
    args.insert(args.end(), extra.begin(), extra.end());
    return program(ZORQ_ACTION_PROBE, args);
  }
  json query(const std::string& name, const json& args) {
    auto r = program(zorq_test::program(), {"--query", name, args.dump()});
    return json::parse(r.out);
  }
};

TEST_F(RunFixture, ARunIsVerifiedRecordedAndAudited) {
  auto r = probe({{"kind", "mkdir"}, {"path", d("new").string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  json task = json::parse(r.out);
  EXPECT_EQ(task["status"], "success");
  EXPECT_EQ(task["progress"], 100);
  EXPECT_EQ(task["result"], json({{"output", json::object()},
                                  {"verification",
                                   {{"status", "verified"}, {"detail", "Folder created"}, {"after", {{"detail", "Folder created"}}}}}}));
  EXPECT_EQ(task["error"], nullptr);
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["id"], task["id"]);
  EXPECT_EQ(entry["module"], "files");
  EXPECT_EQ(entry["action"], "mkdir");
  EXPECT_EQ(entry["verification"], "verified: Folder created");
  EXPECT_EQ(entry["privileged"], false);
  EXPECT_EQ(entry["after"], json({{"detail", "Folder created"}}));
  json audit = query("app.audit", {{"limit", 2}})["data"];
  EXPECT_EQ(audit[0]["event"], "operation");
  EXPECT_EQ(audit[1]["event"], "action_start");
  EXPECT_EQ(audit[1]["detail"]["action"], json({{"kind", "mkdir"}, {"path", d("new").string()}}));
  EXPECT_EQ(audit[1]["detail"]["risk"], "low");
}

TEST_F(RunFixture, ConfirmationFailuresPartialsAndCancellation) {
  zorq_test::write_file(d("f"), "x");
  json del = {{"kind", "file_delete"}, {"paths", {d("f").string()}}};
  auto refused = probe(del, {"delete"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_EQ(query("app.audit", {{"limit", 5}})["data"], json::array());
  auto done = probe(del, {" DELETE\n"});
  ASSERT_EQ(done.code, 0);
  EXPECT_EQ(json::parse(done.out)["result"]["verification"]["detail"], "1 item(s) removed");
  EXPECT_FALSE(fs::exists(d("f")));

  zorq_test::write_file(d("a.txt"), "a");
  zorq_test::write_file(d("b.txt"), "b");
  zorq_test::write_file(d("b.md"), "m");
  auto partial = json::parse(probe({{"kind", "bulk_rename"},
                                    {"paths", {d("a.txt").string(), d("b.txt").string()}},
                                    {"find", "txt"},
                                    {"replace", "md"}})
                                 .out);
  EXPECT_EQ(partial["status"], "partial");
  EXPECT_EQ(partial["progress"], 99);
  auto notes = query("alerts.list", json::object())["data"]["notifications"];
  EXPECT_EQ(notes, json::array());

  zorq_test::write_file(d("g"), "file");
  auto failed = json::parse(probe({{"kind", "mkdir"}, {"path", d("g/new").string()}}).out);
  EXPECT_EQ(failed["status"], "failed");
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["error"], "Not a directory ");
  EXPECT_EQ(entry["verification"], "not run");
  notes = query("alerts.list", json::object())["data"]["notifications"];
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "Operation failed: Create folder");

  // Enough data that compressing it outlasts the cancellation.
  {
    std::mt19937_64 rng(7);
    std::string bytes(128u << 20, '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&bytes[i], &v, 8);
    }
    zorq_test::write_file(d("big.bin"), bytes);
  }
  auto cancelled = json::parse(probe({{"kind", "archive_create"},
                                      {"sources", {d("big.bin").string()}},
                                      {"dest", d("big.tar.gz").string()},
                                      {"format", "tar.gz"}},
                                     {"--cancel-after", "0.2"})
                                   .out);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["error"], json({{"code", "cancelled"}, {"message", "Operation cancelled"}}));
  EXPECT_EQ(query("app.history", {{"limit", 1}})["data"][0]["error"], "Operation cancelled ");
}

TEST_F(RunFixture, PrivilegedPlansRunInTheHelperAndAreRecordedHere) {
  ZQ_IN_PRIVATE_NAMESPACE();
  // The helper is looked for beside the probe: a private copy of the probe
  // gets an (empty) helper beside it; pkexec is a fake speaking the protocol.
  const fs::path bin = tmp.path / "bin";
  fs::create_directories(bin);
  zorq_exec_test::mount_tmpfs(bin);
  fs::copy_file(ZORQ_ACTION_PROBE, bin / "zorq-action-probe");
  zorq_test::write_file(bin / "zorq-helper", "");
  zorq_exec_test::mount_tmpfs("/usr/local/sbin");
  zorq_exec_test::make_script(
      "/usr/local/sbin", "pkexec",
      "echo \"$*\" > /usr/local/sbin/args; read line; echo \"$line\" > /usr/local/sbin/action\n"
      "[ -f /usr/local/sbin/refuse ] && exit 126\n"
      "echo '@@C0'; echo '@@P 50 Cleaning'; echo '@@L cleaned'\n"
      "echo '@@R {\"result\":{\"freed\":1},\"before\":{\"bytes\":5},\"verification\":"
      "{\"status\":\"verified\",\"detail\":\"Freed 5 B\",\"after\":{\"bytes\":0}}}'");
  auto run = [&] {
    auto r = program((bin / "zorq-action-probe").string(), {"run", R"({"kind":"apt_clean"})"});
    return json::parse(r.out);
  };
  json task = run();
  EXPECT_EQ(task["status"], "success");
  EXPECT_EQ(task["log"], json::array({"cleaned"}));
  EXPECT_EQ(task["result"]["output"], json({{"freed", 1}}));
  EXPECT_EQ(task["result"]["verification"]["detail"], "Freed 5 B");
  EXPECT_EQ(zorq_test::read_file("/usr/local/sbin/args"), (bin / "zorq-helper").string() + " exec\n");
  json sent = json::parse(zorq_test::read_file("/usr/local/sbin/action"));
  EXPECT_EQ(sent["action"], json({{"kind", "apt_clean"}}));
  EXPECT_EQ(sent["plan"]["kind"], "apt_clean");
  EXPECT_EQ(sent["plan"]["risk"], "low");
  EXPECT_EQ(sent["confirm"], nullptr);
  json entry = query("app.history", {{"limit", 1}})["data"][0];
  EXPECT_EQ(entry["privileged"], true);
  EXPECT_EQ(entry["before"], json({{"bytes", 5}}));
  EXPECT_EQ(entry["after"], json({{"bytes", 0}}));
  EXPECT_EQ(query("alerts.list", json::object())["data"]["notifications"][0]["title"],
            "Completed: Clean APT package cache");

  zorq_test::write_file("/usr/local/sbin/refuse", "");
  json refused = run();
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_EQ(refused["error"],
            json({{"code", "permission_denied"}, {"message", "Administrator authentication was cancelled or not authorized"}}));
  EXPECT_EQ(query("app.history", {{"limit", 1}})["data"][0]["verification"], "not run");
}

}  // namespace
